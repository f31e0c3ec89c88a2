/*
 * Moves text, binary data and promise results between the page's engine and native code. Text for
 * the page goes through EngineString into an engine string. Text from the page is measured by
 * utf8Length and only then written by utf8From, so one count decides both the refusal and the size
 * of the allocation. Binary data is either lent out as a pointer into the page's buffer or copied
 * into a new array. Exceptions the engine raises are not collected: callers see null, false,
 * undefined or an empty result instead.
 */
#include "engine_values.hpp"

#include <cstring>
#include <optional>
#include <string>

namespace shell::extension {
namespace {

bool isHighSurrogate(JSChar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(JSChar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 length of UTF-16 `units`, counted up to just past `room`;
// nothing when they hold a lone surrogate.
std::optional<std::uint64_t> utf8Length(const JSChar* units, std::size_t count, std::uint64_t room) {
  std::uint64_t length = 0;
  // Stopping once past `room` bounds the work but leaves the rest unchecked: text with a lone
  // surrogate further on counts as too long, not as malformed.
  for (std::size_t i = 0; i < count && length <= room; ++i) {
    const JSChar unit = units[i];
    if (unit < 0x80) {
      length += 1;
    } else if (unit < 0x800) {
      length += 2;
    } else if (isHighSurrogate(unit)) {
      // The end test comes first, so a high surrogate in last place does not read past the units.
      // A pair takes two units and four bytes, hence the extra step of `i`.
      if (i + 1 == count || !isLowSurrogate(units[i + 1])) return std::nullopt;
      ++i;
      length += 4;
    } else if (isLowSurrogate(unit)) {
      return std::nullopt;
    } else {
      length += 3;
    }
  }
  return length;
}

// UTF-16 `units` (well-formed) as `length` bytes of UTF-8. GLib's own
// conversion stops at a NUL, which would cut a name short unseen.
GBytes* utf8From(const JSChar* units, std::size_t count, std::uint64_t length) {
  // The loop below has no bounds check of its own, so `length` must be utf8Length's full count for
  // these same units.
  auto* text = static_cast<std::uint8_t*>(g_malloc(length));
  std::uint8_t* out = text;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t code = units[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which then
    // takes the four-byte branch.
    if (isHighSurrogate(units[i])) code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (code < 0x80) {
      *out++ = static_cast<std::uint8_t>(code);
    } else if (code < 0x800) {
      *out++ = static_cast<std::uint8_t>(0xC0 | code >> 6);
      *out++ = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out++ = static_cast<std::uint8_t>(0xE0 | code >> 12);
      *out++ = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    } else {
      *out++ = static_cast<std::uint8_t>(0xF0 | code >> 18);
      *out++ = static_cast<std::uint8_t>(0x80 | (code >> 12 & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    }
  }
  // The GBytes takes over the allocation and frees it with its last reference. Empty text gives an
  // object too, so it stays distinct from a refusal, which is null.
  return g_bytes_new_take(text, length);
}

}  // namespace

EngineString::EngineString(std::string_view utf8) {
  // A string_view need not end in a NUL, which the engine's function relies on to find the end.
  const std::string terminated(utf8);
  string_ = JSStringCreateWithUTF8CString(terminated.c_str());
}

JSValueRef stringValue(JSContextRef js, std::string_view text) {
  EngineString string(text);
  return JSValueMakeString(js, string.get());
}

std::string_view Utf8::view() const {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data, size};
}

Utf8 utf8Of(JSContextRef js, JSValueRef value, std::uint64_t room) {
  Utf8 result;
  // The conversion can fail, for instance when an object's toString throws. The result then has no
  // bytes and `tooLong` stays false.
  EngineString string(JSValueToStringCopy(js, value, nullptr));
  if (string.get() == nullptr) return result;
  const std::size_t count = JSStringGetLength(string.get());
  // Each UTF-16 unit is at least one byte in UTF-8.
  if (count > room) {
    result.tooLong = true;
    return result;
  }
  const JSChar* units = JSStringGetCharactersPtr(string.get());
  const auto length = utf8Length(units, count, room);
  if (!length) return result;
  if (*length > room) {
    result.tooLong = true;
    return result;
  }
  result.bytes.reset(utf8From(units, count, *length));
  return result;
}

// On success `data` points into the page's own buffer, without a copy, and is null only when
// `size` is 0.
bool binaryOf(JSContextRef js, JSValueRef value, const void*& data, std::size_t& size) {
  const JSTypedArrayType type = JSValueGetTypedArrayType(js, value, nullptr);
  if (type == kJSTypedArrayTypeNone) return false;
  JSObjectRef object = JSValueToObject(js, value, nullptr);
  if (type == kJSTypedArrayTypeArrayBuffer) {
    data = JSObjectGetArrayBufferBytesPtr(js, object, nullptr);
    size = JSObjectGetArrayBufferByteLength(js, object, nullptr);
    return data != nullptr || size == 0;
  }
  JSObjectRef buffer = JSObjectGetTypedArrayBuffer(js, object, nullptr);
  if (buffer == nullptr) return false;
  const auto* start = static_cast<const char*>(JSObjectGetArrayBufferBytesPtr(js, buffer, nullptr));
  size = JSObjectGetTypedArrayByteLength(js, object, nullptr);
  // A view may show part of its buffer: eight bytes at offset 4 of a 16-byte buffer give start + 4
  // and size 8.
  data = start != nullptr ? start + JSObjectGetTypedArrayByteOffset(js, object, nullptr) : nullptr;
  return data != nullptr || size == 0;
}

JSValueRef uint8ArrayWith(JSContextRef js, const void* data, std::size_t size) {
  JSObjectRef array = JSObjectMakeTypedArray(js, kJSTypedArrayTypeUint8Array, size, nullptr);
  if (array == nullptr) return nullptr;
  void* into = JSObjectGetTypedArrayBytesPtr(js, array, nullptr);
  // An empty array may have no storage, so a null pointer is a failure only when there are bytes
  // to copy.
  if (into == nullptr && size > 0) return nullptr;
  if (size > 0) std::memcpy(into, data, size);
  return array;
}

void settleWith(JSContextRef js, JSObjectRef settle, JSValueRef value) {
  JSObjectCallAsFunction(js, settle, nullptr, 1, &value, nullptr);
}

JSValueRef rejectedWith(JSContextRef js, std::string_view text) {
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  if (promise == nullptr) return JSValueMakeUndefined(js);
  settleWith(js, reject, stringValue(js, text));
  return promise;
}

// Both settling functions are dropped on return, so nothing is left that could settle the promise.
JSValueRef neverSettled(JSContextRef js) {
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(js, &resolve, &reject, nullptr);
  return promise != nullptr ? promise : JSValueMakeUndefined(js);
}

}  // namespace shell::extension
