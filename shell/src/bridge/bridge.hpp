// The page-to-native command bridge of the application's web views, over
// WebKit's script message handler with reply: one request, one answer.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "bridge/router.hpp"
#include "shell/context.hpp"

namespace shell::bridge {

class Bridge {
 public:
  Bridge(const ApplicationContext& context, CommandHandler handler, PluginTable plugins);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A content manager for one web view: the shell's page scripts for its top
  // frame (the plumbing, then the page-API scripts) and the handler that
  // receives its requests. Requests from the view are answered only while
  // `view` lives; attach it once created.
  WebKitUserContentManager* createContentManager(const std::string& windowLabel, const std::string& webviewLabel);
  void attach(WebKitUserContentManager* contentManager, WebKitWebView* view);

 private:
  struct Binding;
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer binding);

  const ApplicationContext& context_;
  CommandHandler handler_;
  PluginTable plugins_;
  std::string token_;             // proves that a request comes from a local top-level document
  std::string plumbingSource_;    // the plumbing script with the token in place
};

// A fresh random token (hex), different in every process.
std::string randomToken();

}  // namespace shell::bridge
