// The channel between the shell's web process extension and the web views
// of the application: the names and forms of the user messages that carry
// the bridge. Both sides include this file, and nothing else of each other.
//
// Web process to view:
//   "ready"    ()                    the extension runs in this view's page
//   "document" (t)                   the main frame's document number n has
//                                    its window object: requests of the
//                                    process's other documents are stale
//                                    from now on (a number's high 32 bits
//                                    are its web process's own)
//   "invoke"   (t s s ay (ayht) a(sayht))
//                                    a request: its document, the main
//                                    frame's origin and address as the web
//                                    process knows them, the command name,
//                                    the arguments as JSON (UTF-8), and its
//                                    binary arguments by name. The JSON and
//                                    each binary argument are (bytes, handle,
//                                    size): the bytes inline, or none and
//                                    the handle of a sealed file in the
//                                    message's descriptor list (-1 when
//                                    inline), and their size
// Replies to "invoke":
//   "answer"   (bay)                 whether the command succeeded, and the
//                                    value that fulfils the promise (or the
//                                    refusal that rejects it) as JSON
//   "bytes"    (ayht)                bytes that fulfil the promise, inline or
//                                    as a sealed file, and their size
// View to web process:
//   "events"   (s)                   one event message, or a JSON array of
//                                    them, for the plumbing's receive()
#pragma once

#include <glib.h>

#include <cstdint>

namespace shell::channel {

inline constexpr const char* kReady = "ready";
inline constexpr const char* kDocument = "document";
inline constexpr const char* kInvoke = "invoke";
inline constexpr const char* kAnswer = "answer";
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kEvents = "events";

inline constexpr const char* kDocumentType = "(t)";
inline constexpr const char* kInvokeType = "(tssay(ayht)a(sayht))";
inline constexpr const char* kAnswerType = "(bay)";
inline constexpr const char* kBytesType = "(ayht)";
inline constexpr const char* kEventsType = "(s)";

// What the view tells the extension when the web process starts: the page
// origin, whether any remote content has a grant (if none has, no
// document off the page origin gets the call function), the limits it
// refuses requests by before they leave the web process, and their
// refusals' texts.
//   (s b t t t t s s s)
//   page origin, remote grants, request bytes, binary bytes, binary
//   arguments, bytes above which binary data goes as a sealed file, and the
//   refusals: too large, too much binary data, too many binary arguments
inline constexpr const char* kSettingsType = "(sbttttsss)";

// The name of the call function on the main frame's window: the
// extension defines it, neither writable nor configurable, before any page
// script runs.
inline constexpr const char* kCallFunction = "__SHELL_CHANNEL__";

// Whether a message's parameters have the form `type` (one of the above);
// a message without parameters has none.
inline bool hasForm(GVariant* parameters, const char* type) {
  return parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
}

}  // namespace shell::channel
