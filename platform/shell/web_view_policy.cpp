/*
 * Enforces the restrictions by connecting plain handlers, with no user data, to the view's signals
 * and to its web context. The context menu is pruned or suppressed, permission requests and
 * queries get "denied", and responses that would become downloads are ignored. Downloads the
 * context starts anyway are cancelled. The context handler is connected once per context, so views
 * sharing a context do not stack handlers.
 */
#include "platform/shell/web_view_policy.hpp"

#include <libsoup/soup.h>

#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/shell/page_tooltips.hpp"

namespace zorvik::shell {
namespace {

// Object-data key that marks a web context whose download-started handler is already connected.
constexpr const char* kContextMark = "zorvik-downloads-refused";

// Returning TRUE stops WebKit from showing a menu, and FALSE shows the pruned menu.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // Outside an editable field nothing is offered at all.
  if (hit == nullptr || !webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  // Items are collected first and removed after the walk, so the loop never follows the next link
  // of a node it has already removed.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    // Separators, submenus (input methods, spelling) and custom items carry
    // no kept action and go too.
    if (webkit_context_menu_item_is_separator(item) ||
        !context_menu_action_kept(webkit_context_menu_item_get_stock_action(item))) {
      dropped.push_back(item);
    }
  }
  for (auto* item : dropped) webkit_context_menu_remove(menu, item);
  // If every item was dropped (a menu of only separators, say), TRUE keeps an empty menu from
  // opening.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Denying and returning TRUE marks the request handled, so no later handler grants it.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// A response the view would hand to a download rather than show.
bool would_download(WebKitResponsePolicyDecision* decision) {
  // A MIME type the view cannot render would be handed to a download.
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  // With no headers there is no Content-Disposition to check, so the response is shown.
  if (headers == nullptr) return false;
  char* raw = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(headers, &raw, nullptr);
  const platform::GCharPtr disposition(raw);
  // "attachment; filename=a.pdf" parses to "attachment", so this returns true, while "Inline"
  // matches ignoring case and returns false. The GCharPtr frees raw on every path.
  return parsed && disposition && g_ascii_strcasecmp(disposition.get(), "inline") != 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE lets other handlers decide.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // navigations: the shell's own handler
  if (!would_download(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // no destination is ever chosen
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The destination handler cancels again should the download still reach that step.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

bool context_menu_action_kept(WebKitContextMenuAction action) noexcept {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

void restrict_web_view(WebKitWebView* view) noexcept {
  // A null view is ignored.
  if (view == nullptr) return;
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  keep_tooltips_under_pointer(GTK_WIDGET(view));
  // Downloads are started by the web context; several views may share one.
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // The mark keeps the handler from being connected twice when a later view shares this context.
  if (context != nullptr && g_object_get_data(G_OBJECT(context), kContextMark) == nullptr) {
    g_object_set_data(G_OBJECT(context), kContextMark, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
}

}  // namespace zorvik::shell
