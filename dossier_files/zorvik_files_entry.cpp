// The zorvik_files_ entry points over the process's one files bridge, and
// that bridge's platform: the system clocks, the GLib main context, the
// libcurl URL sessions and the native HTTP registry's page-context probe.

#include "dossier_files/zorvik_files.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/immortal.hpp"
#include "common/strict_json.hpp"
#include "common/utf.hpp"
#include "dossier_files/files_bridge.hpp"
#include "dossier_files/files_transport.hpp"
#include "platform/main_queue.hpp"
#include "platform/single_slot_channel.hpp"
#include "transport/zorvik_http.h"

namespace zorvik::dossier_files {
namespace {

static_assert(kFilesList == ZORVIK_FILES_LIST && kFilesFetch == ZORVIK_FILES_FETCH &&
              kFilesUpload == ZORVIK_FILES_UPLOAD);

// The request texts the boundary takes: an upload carries its document.
constexpr std::size_t kMaxUploadRequestBytes = 14100000;
constexpr std::size_t kMaxRequestBytes = 32768;

ZorvikDossierFilesBridge& zorvikFilesBridge() {
  static Immortal<ZorvikDossierFilesBridge> shared(ZorvikDossierFilesBridge::Platform{
      &platform::process_main_queue(),
      ZorvikDossierFiles::Clock::system(),
      [] { return zorvik_http_context_active() == 1; },
      zorvikDossierFilesFoundationNetwork(platform::process_main_queue()),
      nullptr,
  });
  return shared.get();
}

// Runs `step` on the main thread and answers its value: directly when
// already there, otherwise by waiting for the main loop to run it. Nothing
// when the step could not run (the main loop dropped it, or it threw).
template <typename Step>
auto filesMain(Step step) -> std::optional<std::invoke_result_t<Step>> {
  using Value = std::invoke_result_t<Step>;
  platform::MainQueue& main = platform::process_main_queue();
  if (main.is_main_thread()) return step();
  auto [sender, receiver] = platform::single_slot_channel<Value>();
  main.post([step, sender = std::make_shared<platform::SlotSender<Value>>(std::move(sender))] {
    try {
      sender->send(step());
    } catch (...) {
      // The sender goes without sending: the waiting side answers nothing.
    }
  });
  return receiver.receive();
}

// A lower-case version-4 UUID; invalid UTF-8 never is one.
bool identifier(const char* text) { return text != nullptr && ZorvikDossierFiles::uuid(std::string_view(text)); }

// The texts handed out and not yet given back, by the address the caller
// holds. A result text is handed out as it is rather than copied: a fetch's
// is up to 14 MB.
class HandedTexts {
 public:
  char* hand_out(std::string text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    char* address = owned->data();  // NUL-terminated, and it stays put
    std::lock_guard lock(mutex_);
    texts_.emplace(address, std::move(owned));
    return address;
  }
  // Nothing for an address that was never handed out.
  void take_back(char* address) {
    std::unique_ptr<std::string> text;
    {
      std::lock_guard lock(mutex_);
      const auto found = texts_.find(address);
      if (found == texts_.end()) return;
      text = std::move(found->second);
      texts_.erase(found);
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<char*, std::unique_ptr<std::string>> texts_;
};

HandedTexts& handed_texts() {
  static Immortal<HandedTexts> texts;
  return texts.get();
}

}  // namespace
}  // namespace zorvik::dossier_files

extern "C" {

char* zorvik_files_request(const uint8_t* bytes, intptr_t length, int32_t operation) noexcept {
  using namespace zorvik::dossier_files;
  try {
    zorvik::platform::MainQueue& main = zorvik::platform::process_main_queue();
    // The call waits for the main thread, so it may never run there.
    if (main.is_main_thread()) return nullptr;
    if (length <= 0 || bytes == nullptr) return nullptr;
    const std::size_t limit = operation == kFilesUpload ? kMaxUploadRequestBytes : kMaxRequestBytes;
    if (static_cast<std::size_t>(length) > limit) return nullptr;
    std::optional<FilesBridgeRequest> request;
    {
      const auto object = zorvik::json::parse_strict(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
      if (!object || !object->is_object()) return nullptr;
      request = FilesBridgeRequest::from(*object, operation);
      if (!request) return nullptr;
    }

    // The bridge answers every start exactly once. Should its completion
    // ever be dropped unanswered, the sender goes with it and the wait ends
    // with nothing rather than never.
    using Answer = std::optional<std::string>;
    auto [sender, receiver] = zorvik::platform::single_slot_channel<Answer>();
    auto answer_to = std::make_shared<zorvik::platform::SlotSender<Answer>>(std::move(sender));
    main.post([request = std::move(*request), operation, answer_to]() mutable {
      zorvikFilesBridge().start(std::move(request), operation,
                                [answer_to](Answer text) { answer_to->send(std::move(text)); });
    });
    answer_to.reset();
    auto answer = receiver.receive();
    if (!answer || !*answer || !zorvik::utf::valid_utf8(**answer)) return nullptr;
    return handed_texts().hand_out(std::move(**answer));
  } catch (...) {
    return nullptr;
  }
}

int32_t zorvik_files_release(const char* request_id) noexcept {
  using namespace zorvik::dossier_files;
  try {
    if (!identifier(request_id)) return 0;
    const std::string id(request_id);
    const auto released = filesMain([&id] { return zorvikFilesBridge().release(id); });
    return released.value_or(false) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_files_cancel(const char* request_id) noexcept {
  using namespace zorvik::dossier_files;
  try {
    if (!identifier(request_id)) return 0;
    const std::string id(request_id);
    const auto done = filesMain([&id] {
      zorvikFilesBridge().cancel(id);
      return true;
    });
    return done.value_or(false) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t zorvik_files_close_session(const char* session_id) noexcept {
  using namespace zorvik::dossier_files;
  try {
    if (!identifier(session_id)) return 0;
    const std::string id(session_id);
    const auto done = filesMain([&id] {
      zorvikFilesBridge().closeSession(id);
      return true;
    });
    return done.value_or(false) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void zorvik_files_close(void) noexcept {
  using namespace zorvik::dossier_files;
  try {
    filesMain([] {
      zorvikFilesBridge().close();
      return true;
    });
  } catch (...) {
  }
}

void zorvik_files_free(char* text) noexcept {
  try {
    if (text != nullptr) zorvik::dossier_files::handed_texts().take_back(text);
  } catch (...) {
  }
}

}  // extern "C"
