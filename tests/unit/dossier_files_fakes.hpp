#pragma once
// Test stand-ins for what a files engine is given: a clock the test sets,
// and a scripted network whose exchanges the test answers step by step.
//
//   platform::ManualMainQueue main;
//   FakeFilesClock clock;                             // clock.advance(ms) with main.advance(ms)
//   ScriptedNetwork network(main);
//   auto core = ZorvikDossierFilesCore::make(main, {..., .clock = clock.clock(), .network = network.factory()});
//   core->list(id, dossier, 30000, done);
//   main.pump(); io.pump(); main.pump();              // preparation round trip
//   auto& exchange = network.last();
//   exchange.respond(head); exchange.send(body); exchange.complete();

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dossier_files/files_clock.hpp"
#include "dossier_files/files_network.hpp"
#include "platform/main_queue.hpp"

namespace zorvik::dossier_files::testing {

// Wall and monotonic readings the test moves. Safe from any thread.
class FakeFilesClock {
 public:
  static constexpr std::uint64_t kStartWall = 1700000000000ULL;
  static constexpr std::uint64_t kStartMono = 5000000ULL;

  FakeFilesClock() : state_(std::make_shared<State>()) {}

  ZorvikDossierFiles::Clock clock() const {
    return {[s = state_] { return s->wall(); }, [s = state_] { return s->mono(); }};
  }
  std::uint64_t wall() const { return state_->wall(); }
  std::uint64_t mono() const { return state_->mono(); }

  // Time passes: both clocks move on.
  void advance(std::uint64_t ms) { state_->elapsed += ms; }
  // Moves the wall clock alone (the user sets the system time).
  void shift_wall(std::int64_t ms) { state_->wall_offset += static_cast<std::uint64_t>(ms); }
  // Makes the next monotonic reading this value (moving on from there).
  void set_mono(std::uint64_t value) { state_->mono_offset = value - state_->elapsed.load(); }
  void set_wall_unreadable(bool unreadable) { state_->wall_unreadable = unreadable; }
  // After `reads` more monotonic readings, every later one is `jump` ms further.
  void jump_mono_after(int reads, std::uint64_t jump) {
    state_->jump = jump;
    state_->reads_before_jump = reads;
  }

 private:
  struct State {
    std::uint64_t wall() {
      if (wall_unreadable) return ZorvikDossierFiles::unreadable;
      return kStartWall + elapsed.load() + wall_offset.load();
    }
    std::uint64_t mono() {
      const std::uint64_t value = elapsed.load() + mono_offset.load();
      if (reads_before_jump.load() > 0 && --reads_before_jump == 0) mono_offset += jump.load();
      return value;
    }
    std::atomic<std::uint64_t> elapsed{0};
    std::atomic<std::uint64_t> wall_offset{0};
    std::atomic<std::uint64_t> mono_offset{kStartMono};
    std::atomic<bool> wall_unreadable{false};
    std::atomic<int> reads_before_jump{0};
    std::atomic<std::uint64_t> jump{0};
  };
  std::shared_ptr<State> state_;
};

// One exchange of the scripted network. It behaves as the transport does:
// a handler that answers false, or a cancel, stops the exchange, which then
// reports its end (false) on a later turn of the main queue, exactly once.
class ScriptedExchange final : public ZorvikDossierFilesNetworkTask,
                               public std::enable_shared_from_this<ScriptedExchange> {
 public:
  ScriptedExchange(platform::MainQueue& main, DossierUrlRequest request, ResponseHandler response,
                   DataHandler data, EndHandler end)
      : request(std::move(request)), main_(main), response_(std::move(response)), data_(std::move(data)),
        end_(std::move(end)) {}

  // The head; false when the engine refused it (the exchange then stops).
  bool respond(const DossierResponse& head) {
    if (stopped_ || ended_) return false;
    const auto keep = shared_from_this();
    const bool go_on = response_(head);
    if (!go_on) stop();
    return go_on;
  }
  // One chunk; false when refused.
  bool send(std::string_view chunk) {
    if (stopped_ || ended_) return false;
    const auto keep = shared_from_this();
    const bool go_on = data_(chunk);
    if (!go_on) stop();
    return go_on;
  }
  // The exchange completes now (with a transport error when `ok` is false).
  void complete(bool ok = true) {
    if (ended_) return;
    const auto keep = shared_from_this();
    ended_ = true;
    ++end_calls;
    end_(ok && !stopped_);
  }
  void cancel() noexcept override {
    ++cancels;
    stop();
  }

  bool stopped() const { return stopped_; }
  bool ended() const { return ended_; }

  const DossierUrlRequest request;
  int cancels = 0;
  int end_calls = 0;
  // When set, a stopped exchange reports its end only when the test calls
  // complete(), as a slow transport would.
  bool defer_end = false;

 private:
  // Stopping is asked once; the end comes later, as a cancelled task's does.
  void stop() {
    if (stopped_ || ended_) return;
    stopped_ = true;
    if (!defer_end) main_.post([self = shared_from_this()] { self->complete(false); });
  }

  platform::MainQueue& main_;
  ResponseHandler response_;
  DataHandler data_;
  EndHandler end_;
  bool stopped_ = false;
  bool ended_ = false;
};

// The head a well-behaved service sends for `request`: its URL, the status,
// no-store, nosniff, no-referrer, the type asked for and, for a document, an
// attachment under a sandbox policy.
inline DossierResponse good_head(const DossierUrlRequest& request, int status = 200) {
  DossierResponse head;
  head.url = request.url;
  head.status = status;
  head.headers.add("Cache-Control", "no-store");
  head.headers.add("X-Content-Type-Options", "nosniff");
  head.headers.add("Referrer-Policy", "no-referrer");
  const auto accept = request.headers.get("Accept").value_or("");
  head.headers.add("Content-Type", accept);
  if (accept != "application/json") {
    head.headers.add("Content-Disposition", "attachment; filename=\"x\"");
    head.headers.add("Content-Security-Policy", "sandbox");
  }
  return head;
}

class ScriptedNetwork {
 public:
  explicit ScriptedNetwork(platform::MainQueue& main) : main_(main) {}

  NetworkFactory factory() {
    return [this](DossierUrlRequest request, ResponseHandler response, DataHandler data, EndHandler end)
               -> std::shared_ptr<ZorvikDossierFilesNetworkTask> {
      auto exchange = std::make_shared<ScriptedExchange>(main_, std::move(request), std::move(response),
                                                         std::move(data), std::move(end));
      exchanges.push_back(exchange);
      return exchange;
    };
  }

  ScriptedExchange& last() { return *exchanges.back(); }

  std::vector<std::shared_ptr<ScriptedExchange>> exchanges;

 private:
  platform::MainQueue& main_;
};

}  // namespace zorvik::dossier_files::testing
