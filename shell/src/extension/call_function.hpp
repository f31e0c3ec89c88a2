// The call function a document of the page gets: each call becomes one
// "invoke" message to the page's view, carrying what this process knows
// natively about the sender (which document of the page, the main frame's
// origin and address), and its promise is settled by the view's reply.
// What cannot pass (too large, too many bytes, names that are not
// well-formed) is refused here, so it never leaves the web process.
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

namespace shell::extension {

// The document a call function belongs to: its page, its number, and its
// origin and address as the frame had them when the document began. The
// frame's address moves as soon as a navigation starts, even one that is
// then refused; a document's origin never changes.
struct CallSite {
  std::uint64_t pageId;
  std::uint64_t document;
  std::string origin;
  std::string uri;
};

// A call waiting for the view's reply: the promise's functions, kept from
// the collector, and its document's context, kept alive until then.
struct WaitingCall {
  WaitingCall(JSContextRef js, JSObjectRef yes, JSObjectRef no)
      : context(JSGlobalContextRetain(JSContextGetGlobalContext(js))), resolve(yes), reject(no) {
    JSValueProtect(context, resolve);
    JSValueProtect(context, reject);
  }
  WaitingCall(const WaitingCall&) = delete;
  WaitingCall& operator=(const WaitingCall&) = delete;
  ~WaitingCall() {
    JSValueUnprotect(context, resolve);
    JSValueUnprotect(context, reject);
    JSGlobalContextRelease(context);
  }
  JSGlobalContextRef context;
  JSObjectRef resolve;
  JSObjectRef reject;
};

// A class of callable objects that each own a CallSite as private data;
// `call` serves them.
JSClassRef functionClassWithSite(JSObjectCallAsFunctionCallback call);

// A new call function for `site`, which it owns from here.
JSObjectRef makeCallFunction(JSContextRef js, CallSite* site);

}  // namespace shell::extension
