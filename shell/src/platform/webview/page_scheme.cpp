/*
 * Answers the web views' requests on the page scheme from the asset table without blocking the
 * main thread. Each request is copied into plain data on arrival, resolved in a GTask worker, and
 * finished by the task's callback back where it started. The worker never touches the WebKit
 * request. A throw at any of these steps ends in failRequest, so the page gets an error instead of
 * no answer.
 */
#include "webview/page_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "assets/asset_resolver.hpp"
#include "core/callback_guard.hpp"
#include "shell/assets.hpp"

namespace shell::webview {
namespace {

// What the worker is given: the address as its own copy, the context by pointer only.
struct PendingRequest {
  const ApplicationContext* context;
  std::string url;
};

// A request that cannot be answered as asked fails, rather than leaving
// the page's load waiting for ever.
void failRequest(WebKitURISchemeRequest* request, const std::string& what) {
  log::error(std::string("the page scheme failed to answer ") + webkit_uri_scheme_request_get_uri(request) + ": " + what);
  // The log has `what` in full with the address, while WebKit is given what internalErrorMessage
  // makes of it. The "%s" keeps a percent sign in the text from being read as a format.
  g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", internalErrorMessage(what).c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

// On a worker: everything but talking to WebKit. A throw becomes the
// task's error, which fails the request.
void resolveOnWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* pending = static_cast<PendingRequest*>(data);
  catching(
      [&] {
        auto response = std::make_unique<assets::Response>(
            assets::resolveRequest(pending->context->assets, pending->url, pending->context->configuration.security));
        // The task owns the response from here; the deleter runs only if nobody collects the
        // result.
        g_task_return_pointer(task, response.release(), [](gpointer r) { delete static_cast<assets::Response*>(r); });
      },
      [&](const std::string& what) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", what.c_str());
      });
}

// The first Content-Type header in any letter case, or an empty view when there is none. The view
// points into `response`, which must outlive it.
std::string_view contentTypeOf(const assets::Response& response) {
  for (const auto& header : response.headers)
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) return header.value;
  return {};
}

// Back on the main thread, where WebKit wants the request finished.
void finishWithResponse(WebKitURISchemeRequest* request, GAsyncResult* result) {
  g_autoptr(GError) failure = nullptr;
  // Collecting the pointer takes ownership back from the task; on an error it is null and
  // `failure` is set.
  std::unique_ptr<assets::Response> response(
      static_cast<assets::Response*>(g_task_propagate_pointer(G_TASK(result), &failure)));
  if (response == nullptr) return failRequest(request, failure != nullptr ? failure->message : "no response");

  // Read before the move below, which empties the body.
  const auto size = static_cast<gint64>(response->body.size());
  // On the heap so that the stream can read the bytes in place, without a copy; the vector is
  // deleted when the last reference to `bytes` goes, which may be after this function returns.
  auto* body = new std::vector<std::uint8_t>(std::move(response->body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, response->status, nullptr);
  // The headers must be in the response's own header set: a content type
  // given only to WebKit is not visible to fetch().
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps a header name that occurs twice, where replacing would keep the last value
  // only.
  for (const auto& header : response->headers)
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  const std::string contentType(contentTypeOf(*response));
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(answer, contentType.c_str());

  webkit_uri_scheme_request_finish_with_response(request, answer);
}

void finishOnMainThread(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(WebKitURISchemeRequest) request = static_cast<WebKitURISchemeRequest*>(data);  // onRequest's reference
  catching([&] { finishWithResponse(request, result); }, [&](const std::string& what) { failRequest(request, what); });
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const ApplicationContext*>(data);
  catching(
      [&] {
        auto pending = std::make_unique<PendingRequest>(PendingRequest{context, webkit_uri_scheme_request_get_uri(request)});
        // The added reference keeps the request alive while the worker runs; finishOnMainThread
        // drops it.
        g_autoptr(GTask) task = g_task_new(nullptr, nullptr, finishOnMainThread, g_object_ref(request));
        g_task_set_task_data(task, pending.release(), [](gpointer p) { delete static_cast<PendingRequest*>(p); });
        // The running thread holds its own reference to the task, so ours may go at the end of
        // this scope.
        g_task_run_in_thread(task, resolveOnWorker);
      },
      [&](const std::string& what) { failRequest(request, what); });
}

}  // namespace

void registerPageScheme(WebKitWebContext* webContext, const ApplicationContext& context) {
  const std::string scheme(kPageScheme);
  // The context is passed by address with no destroy notify, so it must outlive every request.
  // onRequest casts it back to const.
  webkit_web_context_register_uri_scheme(webContext, scheme.c_str(), onRequest,
                                         const_cast<ApplicationContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

std::string pageAddress(const std::string& url) {
  std::string origin(kPageOrigin);
  // "settings.html" and "/settings.html" both give the origin followed by "/settings.html".
  if (url.empty() || url == "index.html" || url == "/") return origin;
  return origin + (url.front() == '/' ? "" : "/") + url;
}

}  // namespace shell::webview
