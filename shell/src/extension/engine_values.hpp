// Values of the page's JavaScript engine, through JavaScriptCore's C API:
// the calls are served through it rather than its GLib wrapper, since a
// call is the bridge's hot path and the wrapper makes a GObject of every
// value it touches (measured as a fifth of the web process's time a call).
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <cstdint>
#include <string_view>

#include "core/glib_ownership.hpp"

namespace shell::extension {

// An engine string, released with its holder.
class EngineString {
 public:
  explicit EngineString(std::string_view utf8);
  explicit EngineString(JSStringRef taken) : string_(taken) {}
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;
  ~EngineString() {
    if (string_ != nullptr) JSStringRelease(string_);
  }
  JSStringRef get() const { return string_; }

 private:
  JSStringRef string_;
};

// A JavaScript string of UTF-8 `text`.
JSValueRef stringValue(JSContextRef js, std::string_view text);

// A JavaScript string's UTF-8 bytes, when they are at most `room` bytes and
// well-formed Unicode; counted before anything is converted.
struct Utf8 {
  GBytesPtr bytes;       // null when refused
  bool tooLong = false;  // refused for its length; else for a lone surrogate
  std::size_t size() const { return bytes ? g_bytes_get_size(bytes.get()) : 0; }
  std::string_view view() const;
};
Utf8 utf8Of(JSContextRef js, JSValueRef value, std::uint64_t room);

// The bytes of a binary argument: an ArrayBuffer's, or the part of its
// buffer a typed array shows. False for anything else.
bool binaryOf(JSContextRef js, JSValueRef value, const void*& data, std::size_t& size);

// A new Uint8Array of the page's holding a copy of `size` bytes at `data`.
// The engine keeps array buffers in a memory cage of its own: a buffer over
// memory from elsewhere (a mapping) would end the web process, so the bytes
// are copied in once.
JSValueRef uint8ArrayWith(JSContextRef js, const void* data, std::size_t size);

// Settles a promise through its resolve or reject function with `value`.
void settleWith(JSContextRef js, JSObjectRef settle, JSValueRef value);
// A promise already rejected with `text`.
JSValueRef rejectedWith(JSContextRef js, std::string_view text);
// A promise that never settles: what a call of a document that is gone gets.
JSValueRef neverSettled(JSContextRef js);

}  // namespace shell::extension
