// The application's own URL scheme and the page's command channel.

#include <libsoup/soup.h>

#include "common/strict_json.hpp"
#include "platform/shell/gtk_app.hpp"

namespace zorvik::shell {
namespace {

// Large enough for any argument the page sends (a document upload included),
// small enough that a runaway page cannot make the shell parse gigabytes.
constexpr std::size_t kMaxMessageBytes = 64u << 20;
constexpr const char* kMalformed = "malformed command message";
constexpr std::string_view kStartDragging = "plugin:window|start_dragging";

// True when `uri` is served from the application's own scheme and host:
// "<scheme>://localhost" then the end, a path, a query or a fragment.
bool is_app_origin(const char* uri, const std::string& scheme) {
  if (uri == nullptr) return false;
  const std::string origin = scheme + "://localhost";
  const std::string_view text(uri);
  if (text.substr(0, origin.size()) != origin) return false;
  if (text.size() == origin.size()) return true;
  const char next = text[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

struct BytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

class ScriptReplySink final : public ReplySink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(platform::GObjectPtr<JSCContext>::retain(context)) {}
  ~ScriptReplySink() override { webkit_script_message_reply_unref(reply_); }
  ScriptReplySink(const ScriptReplySink&) = delete;
  ScriptReplySink& operator=(const ScriptReplySink&) = delete;

  void resolve(const nlohmann::json& value) override {
    resolve_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // The page's engine reads the text itself, in a fraction of what parsing
  // it here would cost.
  void resolve_text(const std::string& text) override {
    const auto js = platform::GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context_.get(), text.c_str()));
    if (!js) {
      webkit_script_message_reply_return_error_message(reply_, "unreadable command result");
      return;
    }
    webkit_script_message_reply_return_value(reply_, js.get());
  }
  void reject(const std::string& message) override {
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  platform::GObjectPtr<JSCContext> context_;
};

}  // namespace

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request) noexcept {
  const auto refuse = [request](GIOErrorEnum code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  try {
    // Only the shell's own windows are served, and only what the server
    // serves to that one; a web view of another part of the program (or one
    // whose window is gone) gets nothing.
    const ShellWindow* window = window_of(webkit_uri_scheme_request_get_web_view(request));
    std::optional<SchemeResponse> served;
    if (window != nullptr && is_app_origin(webkit_uri_scheme_request_get_uri(request), config_.scheme) &&
        config_.serve) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      served = config_.serve(window->info(), path != nullptr ? path : "");
    }
    if (!served) return refuse(G_IO_ERROR_NOT_FOUND, "not found");
    const auto size = served->bytes.size();
    const std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new(served->bytes.data(), size));
    const auto stream = platform::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response = platform::GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    if (served->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (...) {
    refuse(G_IO_ERROR_FAILED, "failed");
  }
}

void GtkApp::on_command_message(ShellWindow& window, JSCValue* value, WebKitScriptMessageReply* raw_reply) noexcept {
  try {
    Reply reply(std::make_unique<ScriptReplySink>(raw_reply, jsc_value_get_context(value)), main_queue_);
    if (!jsc_value_is_string(value)) return reply.reject(kMalformed);
    const platform::GCharPtr text(jsc_value_to_string(value));
    if (!text) return reply.reject(kMalformed);
    const std::string_view message(text.get());
    if (message.size() > kMaxMessageBytes) return reply.reject(kMalformed);
    auto parsed = json::parse_strict(message);
    if (!parsed || !json::keys_within(*parsed, {"cmd", "args"}) || !parsed->contains("cmd") ||
        !(*parsed)["cmd"].is_string()) {
      return reply.reject(kMalformed);
    }
    const std::string command = (*parsed)["cmd"].get<std::string>();
    nlohmann::json args = parsed->contains("args") ? std::move((*parsed)["args"]) : nlohmann::json::object();

    // The permission table comes before anything else of the call.
    const CallOrigin origin{window.info().window_label, window.info().webview_label,
                            is_app_origin(webkit_web_view_get_uri(window.web_view()), config_.scheme)};
    if (!config_.permissions || !config_.permissions->admits(command, origin)) {
      return reply.reject(refusal_not_allowed(command));
    }
    if (command == kStartDragging) {
      start_dragging(window);
      return reply.resolve(nullptr);
    }
    Invocation invocation{command, std::move(args), window.ref(), std::move(reply)};
    if (!builder_.invoke_ || !builder_.invoke_(*this, invocation)) {
      invocation.reply.reject("command " + command + " not found");
    }
  } catch (...) {
    // The Reply, if made, rejects the call as it goes.
  }
}

void GtkApp::start_dragging(ShellWindow& window) noexcept {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gtk_window()));
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace zorvik::shell
