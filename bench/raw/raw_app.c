/*
 * The baseline the agent is measured against: the smallest GTK 3 + WebKitGTK
 * 4.1 program that does the agent's job by hand.
 *
 * One window, "Pellora Bastor", 420x600, with one web view that loads the
 * agent's own page files (dist/index.html and dist/main.js, read from the
 * source tree when asked for) from a custom URI scheme. A user script defines
 * window.__SHELL__.core.invoke on top of one script message handler with
 * reply, so the page's main.js runs unchanged; the handler answers
 * "get_organization_id" with the ORGANIZATION_ID environment variable.
 *
 * Bytes cross the way the least program can carry them on this engine: a
 * script message holds no ArrayBuffer, so invoke(name, bytes) posts
 * [name, base64 of the bytes] and an answer of bytes comes back as
 * [base64], which the page decodes into a Uint8Array. The handler keeps
 * bytes by number ("put"), gives them back ("get") and lets them go
 * ("drop"): the same crossings as the agent's image.new, image.rgba and
 * resources.close.
 *
 * Events go the other way as the least program sends them: one
 * webkit_web_view_call_async_javascript_function call per event, which the
 * page's shim hands to the listener of its name.
 *
 * Built twice, like the agent: bench_raw_startup as is, and bench_raw_invoke
 * with RAW_AUTOMATION, which lets a WebDriver session drive the web view.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string.h>

#ifndef RAW_PAGE_DIR
#error "RAW_PAGE_DIR must name the folder that holds index.html and main.js"
#endif

#define RAW_SCHEME "raw"
#define RAW_HANDLER "rawInvoke"

/* The whole page API of the baseline: invoke(name) posts the name and the
 * promise settles with the handler's reply; invoke(name, arg) posts
 * [name, arg], with bytes (an ArrayBuffer or a view of one) as base64, and
 * an answer [base64] settles as a Uint8Array. */
static const char kShim[] =
    "(() => { const post = (m) => window.webkit.messageHandlers." RAW_HANDLER ".postMessage(m);"
    " const bytes = (v) => v instanceof ArrayBuffer ? new Uint8Array(v)"
    " : ArrayBuffer.isView(v) ? new Uint8Array(v.buffer, v.byteOffset, v.byteLength) : null;"
    " const invoke = (name, arg) => { if (arg === undefined) return post(name);"
    " const b = bytes(arg);"
    " return post([name, b ? b.toBase64() : arg])"
    ".then((r) => Array.isArray(r) ? Uint8Array.fromBase64(r[0]) : r); };"
    " const listeners = new Map();"
    " const listen = (name, handler) => { listeners.set(name, handler);"
    " return Promise.resolve(() => listeners.delete(name)); };"
    " window.__rawReceive = (text) => { const m = JSON.parse(text); const h = listeners.get(m.event);"
    " if (h) h({ event: m.event, payload: m.payload }); };"
    " window.__SHELL__ = Object.freeze({ core: Object.freeze({ invoke }), event: Object.freeze({ listen }) }); })();";

static GtkWidget *main_window;
static WebKitWebView *main_view;
/* Bytes the page handed over, by number. */
static GHashTable *kept_bytes;
static guint next_bytes_id = 1;

static const char *content_type_of(const char *path) {
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".css")) return "text/css";
  return "text/html";
}

static void on_scheme_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || path[0] == '\0' || strcmp(path, "/") == 0) path = "/index.html";
  char *file = g_build_filename(RAW_PAGE_DIR, path, NULL);
  char *contents = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (strstr(path, "..") != NULL || !g_file_get_contents(file, &contents, &length, &error)) {
    if (error == NULL) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  g_free(file);
  GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_content_type(response, content_type_of(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/* The page's event stream: ["events", n] sends n events
 * {"event": "bench-event", "payload": ORGANIZATION_ID} to the page, one
 * webkit_web_view_call_async_javascript_function call each, and answers
 * null at once. */
static void send_events(int count) {
  const char *organization = g_getenv("ORGANIZATION_ID");
  char *message = g_strdup_printf("{\"event\":\"bench-event\",\"payload\":\"%s\"}",
                                  organization != NULL ? organization : "");
  static const char body[] = "window.__rawReceive(message);";
  for (int i = 0; i < count; i++) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, NULL);
    g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message));
    webkit_web_view_call_async_javascript_function(main_view, body, (gssize)(sizeof body - 1),
                                                   g_variant_dict_end(&arguments), NULL, NULL, NULL, NULL, NULL);
  }
  g_free(message);
}

/* [name, arg]: "put" keeps the bytes of a base64 text and answers their
 * number, "get" answers the bytes of a number as [base64], "drop" lets
 * them go. */
static void on_bytes(const char *name, JSCValue *arg, WebKitScriptMessageReply *reply) {
  JSCContext *js = jsc_value_get_context(arg);
  if (strcmp(name, "events") == 0 && jsc_value_is_number(arg)) {
    send_events(jsc_value_to_int32(arg));
    JSCValue *answer = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return;
  }
  if (strcmp(name, "put") == 0 && jsc_value_is_string(arg)) {
    char *text = jsc_value_to_string(arg);
    gsize length = 0;
    guchar *data = g_base64_decode_inplace(text, &length);
    guint id = next_bytes_id++;
    g_hash_table_insert(kept_bytes, GUINT_TO_POINTER(id), g_bytes_new_take(data, length));
    JSCValue *answer = jsc_value_new_number(js, id);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return;
  }
  GBytes *bytes = jsc_value_is_number(arg)
                      ? g_hash_table_lookup(kept_bytes, GUINT_TO_POINTER((guint)jsc_value_to_int32(arg)))
                      : NULL;
  if (bytes != NULL && strcmp(name, "get") == 0) {
    gsize length = 0;
    const guchar *data = g_bytes_get_data(bytes, &length);
    char *text = g_base64_encode(data, length);
    JSCValue *answer = jsc_value_new_array(js, G_TYPE_STRING, text, G_TYPE_NONE);
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else if (bytes != NULL && strcmp(name, "drop") == 0) {
    g_hash_table_remove(kept_bytes, GUINT_TO_POINTER((guint)jsc_value_to_int32(arg)));
    JSCValue *answer = jsc_value_new_null(js);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
  }
}

static gboolean on_invoke(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                          gpointer data) {
  (void)manager;
  (void)data;
  if (jsc_value_is_array(value)) {
    JSCValue *name_value = jsc_value_object_get_property_at_index(value, 0);
    JSCValue *arg = jsc_value_object_get_property_at_index(value, 1);
    char *name = jsc_value_is_string(name_value) ? jsc_value_to_string(name_value) : NULL;
    if (name != NULL) on_bytes(name, arg, reply);
    else webkit_script_message_reply_return_error_message(reply, "unknown command");
    g_free(name);
    g_object_unref(arg);
    g_object_unref(name_value);
    return TRUE;
  }
  char *name = jsc_value_is_string(value) ? jsc_value_to_string(value) : NULL;
  const char *organization = g_getenv("ORGANIZATION_ID");
  if (name != NULL && strcmp(name, "get_organization_id") == 0 && organization != NULL) {
    JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), organization);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
  }
  g_free(name);
  return TRUE;
}

#ifdef RAW_AUTOMATION
static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  return main_view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench_raw_invoke");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}
#endif

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  kept_bytes = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, (GDestroyNotify)g_bytes_unref);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, RAW_SCHEME, on_scheme_request, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        RAW_SCHEME);
  gboolean automation = FALSE;
#ifdef RAW_AUTOMATION
  automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
#endif

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  WebKitUserScript *shim = webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, shim);
  webkit_user_script_unref(shim);
  g_signal_connect(content, "script-message-with-reply-received::" RAW_HANDLER, G_CALLBACK(on_invoke), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, RAW_HANDLER, NULL);

  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "is-controlled-by-automation", automation, NULL));
  g_object_unref(content);

  main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window), "Pellora Bastor");
  gtk_window_set_default_size(GTK_WINDOW(main_window), 420, 600);
  gtk_container_add(GTK_CONTAINER(main_window), GTK_WIDGET(main_view));
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect_swapped(main_view, "close", G_CALLBACK(gtk_widget_destroy), main_window);
  gtk_widget_show_all(main_window);

  webkit_web_view_load_uri(main_view, RAW_SCHEME "://localhost/");
  gtk_main();
  return 0;
}
