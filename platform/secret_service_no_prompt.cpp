/*
 * Defines a private subclass of libsecret's SecretService whose sync, async and finish prompt
 * hooks are replaced, so any prompt the service returns is dismissed and the call fails with a
 * permission-denied error; the exported function gives its GType so the service can be opened as
 * this subclass.
 */
#include "platform/secret_service_no_prompt.hpp"

#include <gio/gio.h>

namespace {

struct NoPromptService {
  SecretService parent;
};
struct NoPromptServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(NoPromptService, no_prompt_service, SECRET_TYPE_SERVICE)

// The service keeps a prompt it made until someone answers it: tell it the
// prompt is dismissed, without waiting for the reply.
void dismiss(SecretPrompt* prompt) {
  // No callback and no cancellable, so the reply is never awaited; NO_AUTO_START keeps the call
  // from starting a service that is not running.
  g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", g_variant_new("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                    nullptr, nullptr, nullptr);
}

GVariant* refuse_sync(SecretService*, SecretPrompt* prompt, GCancellable*, const GVariantType*, GError** error) {
  dismiss(prompt);
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "prompts are refused");
  return nullptr;
}

void refuse_async(SecretService* self, SecretPrompt* prompt, const GVariantType*, GCancellable*,
                  GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt);
  // The source tag is refuse_async itself, and refuse_finish hands back the error set here through
  // g_task_propagate_pointer.
  g_task_report_new_error(self, callback, user_data, reinterpret_cast<gpointer>(refuse_async), G_IO_ERROR,
                          G_IO_ERROR_PERMISSION_DENIED, "prompts are refused");
}

GVariant* refuse_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void no_prompt_service_class_init(NoPromptServiceClass* klass) {
  auto* service = SECRET_SERVICE_CLASS(klass);
  service->prompt_sync = refuse_sync;
  service->prompt_async = refuse_async;
  service->prompt_finish = refuse_finish;
}

void no_prompt_service_init(NoPromptService*) {}

}  // namespace

namespace zorvik::platform {

GType no_prompt_secret_service_type() noexcept { return no_prompt_service_get_type(); }

}  // namespace zorvik::platform
