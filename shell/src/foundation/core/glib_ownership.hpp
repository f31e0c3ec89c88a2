// Owning GLib values, one way throughout the shell. A value a function owns
// for its own time is declared with g_autoptr, g_autofree or g_auto(GStrv),
// as GLib's own code does; a value kept beyond that (a member, an element
// of a container, a return value) is one of these unique_ptr types, whose
// deleter drops the reference as the type's own free function does.
#pragma once

#include <glib-object.h>

#include <memory>

namespace shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object` (which may be null).
template <class T>
GObjectPtr<T> addReference(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// The same, shared: for work that copies it, such as a callback run later.
template <class T>
std::shared_ptr<T> sharedReference(T* object) {
  return std::shared_ptr<T>(addReference(object).release(), GObjectUnref{});
}

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace shell
