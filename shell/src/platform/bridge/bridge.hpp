// The page-to-native command bridge of the application's web views, over
// the user messages WebKit carries between a web view and the shell's web
// process extension: one request, one answer.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

class Bridge {
 public:
  Bridge(const ApplicationContext& context, CommandHandler handler, PluginTable plugins);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Gives the web processes of `webContext` the shell's extension (found
  // beside the program, see extension_folder.hpp) with its settings: the
  // page origin, the limits and their refusals. Fails, naming the path,
  // when the extension is missing: no page could call native code.
  Result<void> serve(WebKitWebContext* webContext);

  // A content manager for one web view: the shell's page scripts for its
  // top frame (the plumbing and the page-API scripts, in the page's
  // world).
  WebKitUserContentManager* createContentManager();
  // Answers the requests of `view`'s pages from now on, as those of the
  // web view `webviewLabel` in the window `windowLabel`. What the bridge
  // keeps for the view (its documents, its requests under way, its events)
  // is the view's, and goes with it.
  void attach(WebKitWebView* view, const std::string& windowLabel, const std::string& webviewLabel);

  // Hands `message` (a JSON text) to the plumbing's receive() in the top
  // frame of the web view labelled `webviewLabel`, as the one argument of
  // a function call, never as script text. Messages delivered in one turn
  // of the loop go together, in order (see event_queue.hpp), and before
  // the answer to any request of that page. Returns false when there is no
  // such view.
  bool deliver(const std::string& webviewLabel, const std::string& message);
  // Called with a web view's label whenever its document goes away: a new
  // document commits, its web process ends, or the view is destroyed.
  void onPageGone(std::function<void(const std::string& webviewLabel)> callback) { pageGone_ = std::move(callback); }

 private:
  struct Binding;
  struct Pending;
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer binding);
  static void onViewDestroyed(GtkWidget* view, gpointer binding);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer binding);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer binding);
  static void receive(Binding& binding, WebKitUserMessage* message, const std::shared_ptr<Pending>& pending);
  static void settle(const std::shared_ptr<Pending>& pending, bool ok, Json&& value);

  const ApplicationContext& context_;
  CommandHandler handler_;
  PluginTable plugins_;
  std::string extensionFolder_;
  std::vector<Binding*> bindings_;  // one per live web view
  std::function<void(const std::string&)> pageGone_;
};

}  // namespace shell::bridge
