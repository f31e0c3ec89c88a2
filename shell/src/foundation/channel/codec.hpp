// The bridge's messages between the web process extension and the
// application, each written and read here only: both ends use these
// encoders and decoders, and nothing else of each other.
//
// The web process may be compromised, so a decoder trusts nothing a message
// says: it checks the form and every count before it walks anything (a
// message with a million parts is refused in constant work), checks each
// part's announced size against the bytes or the sealed file that came,
// and takes every descriptor out of the message, accepting only a list
// that holds exactly the handles the parts use. What it returns owns what
// it read; no descriptor outlives the decoding.
//
// Web process to view:
//   "ready"    ()                  the extension runs in this view's page
//   "document" (t)                 the main frame's document number n has
//                                  its window object: requests of the
//                                  process's other documents are stale from
//                                  now on
//   "invoke"   (t s s ay (ayht) a(s(ayht)))
//                                  a request: its document, the main frame's
//                                  origin and address as the web process
//                                  knows them, the command name (UTF-8), the
//                                  arguments as JSON (UTF-8) and the binary
//                                  arguments by name. The arguments and each
//                                  binary argument are a part (see PartWriter)
// Replies to "invoke":
//   "answer"   (bay)               whether the command succeeded, and the
//                                  value that fulfils the promise (or the
//                                  refusal that rejects it) as JSON
//   "bytes"    (ayht)              a part: bytes that fulfil the promise
// View to web process:
//   "events"   (s)                 one event message, or a JSON array of
//                                  them, for the plumbing's receive()
//   settings   (s b t t t t)       the extension's start-up data (see Settings)
#pragma once

#include <gio/gunixfdlist.h>
#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel/descriptor.hpp"
#include "channel/limits.hpp"
#include "core/glib_ownership.hpp"

namespace shell::channel {

inline constexpr const char* kReady = "ready";
inline constexpr const char* kDocument = "document";
inline constexpr const char* kInvoke = "invoke";
inline constexpr const char* kAnswer = "answer";
inline constexpr const char* kBytes = "bytes";
inline constexpr const char* kEvents = "events";

// The name of the call function on the main frame's window: the extension
// defines it, neither writable nor configurable, before any page script runs.
inline constexpr const char* kCallFunction = "__SHELL_CHANNEL__";

// The number of a document: the high half is its web process's (random for
// each process), the low half counts the process's documents of one page.
std::uint64_t documentNumber(std::uint32_t process, std::uint32_t serial);
std::uint32_t processOf(std::uint64_t document);

// Bytes a message carried, and what keeps them readable (the message's own
// value, or the private mapping of the sealed file they came in).
struct Carried {
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

template <class T>
using Decoded = std::variant<T, Refusal>;

// Writes parts (ay h t): bytes inline, with handle -1, up to the inline
// limit; above it, an empty array and the handle of a sealed file holding
// them in the message's descriptor list; and their size.
class PartWriter {
 public:
  explicit PartWriter(std::uint64_t inlineBytes) : inlineBytes_(inlineBytes) {}
  // A new floating part, or null when no sealed file could be made.
  GVariant* part(const void* data, std::size_t size);
  GVariant* part(GBytes* bytes);
  // A part for `size` bytes already in the sealed file `file`.
  GVariant* part(Descriptor file, std::size_t size);
  // The descriptor list the parts' handles point into; null when none.
  GUnixFDList* descriptors() const { return descriptors_.get(); }

 private:
  std::uint64_t inlineBytes_;
  GObjectPtr<GUnixFDList> descriptors_;
};

// "document"
GVariant* encodeDocument(std::uint64_t document);
std::optional<std::uint64_t> decodeDocument(GVariant* params);

// "invoke"
struct OutgoingBinary {
  std::string name;
  const void* data;
  std::size_t size;
};
// Null when a sealed file could not be made.
GVariant* encodeInvoke(PartWriter& writer, std::uint64_t document, const std::string& origin, const std::string& uri,
                       GBytes* name, GBytes* arguments, const std::vector<OutgoingBinary>& binary);

struct NamedBytes {
  std::string name;
  Carried bytes;
};
struct InvokeMessage {
  std::uint64_t document = 0;
  std::string origin;
  std::string uri;
  std::string name;
  Carried arguments;
  std::vector<NamedBytes> binary;
  // What the request carries, as counted against what a page may have
  // under way: its name, arguments, binary names and bytes.
  std::uint64_t size = 0;
};
// The document an "invoke" message names, read in constant work; nothing
// when the message is not of the form.
std::optional<std::uint64_t> invokeDocument(GVariant* params);
// Takes every descriptor out of `descriptors` (which may be null), whatever
// the outcome.
Decoded<InvokeMessage> decodeInvoke(GVariant* params, GUnixFDList* descriptors, const Limits& limits);

// "answer"
GVariant* encodeAnswer(bool ok, std::string_view json);
struct Answer {
  bool ok;
  std::string_view json;  // into the message's parameters
};
std::optional<Answer> decodeAnswer(GVariant* params);

// "bytes"
// At most `limit` bytes; takes every descriptor out of `descriptors`.
std::optional<Carried> decodeBytes(GVariant* params, GUnixFDList* descriptors, std::uint64_t limit);

// "events"
GVariant* encodeEvents(const std::string& text);
std::optional<std::string_view> decodeEvents(GVariant* params);

// What the view tells the extension as the web process starts: the page
// origin, whether any remote content has a grant (if none has, no document
// off the page origin gets the call function), and the limits.
struct Settings {
  std::string pageOrigin;
  bool remoteGrants = false;
  Limits limits;
};
GVariant* encodeSettings(const Settings& settings);
std::optional<Settings> decodeSettings(GVariant* params);

}  // namespace shell::channel
