// What travels over the bridge: a request as the shell's web process
// extension sends it, and the answer that settles the page's promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/limits.hpp"
#include "shell/access.hpp"
#include "shell/invoke.hpp"
#include "shell/result.hpp"

namespace shell::bridge {

// Deeper arguments are refused before they are parsed, so that a hostile
// page cannot exhaust the main thread's stack.
inline constexpr std::size_t kMaxNesting = 512;

// The request size limit: a request larger than this (its name, its
// arguments as JSON text and its binary arguments' names, in UTF-8 bytes)
// is refused without being parsed.
// The web process extension refuses it before it leaves the web process, so
// the application never holds it.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// Binary arguments (typed arrays, ArrayBuffers) travel beside the JSON
// text, as bytes: at most this many in all, in at most kMaxBinaryParts
// arguments.
inline constexpr std::size_t kMaxBinaryBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxBinaryParts = 8;

// Binary data at most this large travels inside the message; larger, as a
// sealed memory file the receiver maps (see channel/sealed_file.hpp).
inline constexpr std::size_t kInlineBinaryBytes = 256 * 1024;

// The limits as the channel's two ends refuse by them.
inline constexpr channel::Limits kChannelLimits{kMaxRequestBytes, kMaxBinaryBytes, kMaxBinaryParts,
                                                kInlineBinaryBytes};

// What one web view's page may have under way at once: requests received
// and not yet answered, in number and in bytes (name, arguments and binary
// arguments as they came). A request past either is refused before its
// binary arguments are read or its arguments parsed.
inline constexpr std::size_t kMaxRequestsUnderWay = 1024;
// The largest request (kMaxRequestBytes and kMaxBinaryBytes) fits, with room.
inline constexpr std::size_t kMaxBytesUnderWay = 96 * 1024 * 1024;
// What a page's answers may hold in the application at once: bytes being
// copied for them, written for them or on their way to the page. A request
// whose answer would pass it is refused (tooMuchAnsweringMessage): a few
// bytes of request can ask for a large image's pixels.
inline constexpr std::size_t kMaxAnswerBytesUnderWay = 96 * 1024 * 1024;

// What arguments may take in memory once parsed, as parsedCost() bounds it:
// one request's at most, and all the requests' whose arguments are being
// parsed or held parsed at once, in the whole application. JSON text grows
// many times over as values (16 MiB of `[{},{},...]` is half a gigabyte),
// so this, not the text's size, is what keeps a flood of odd JSON small.
inline constexpr std::size_t kMaxParsedBytes = 160 * 1024 * 1024;

// The refusals of a request over the limits: its size, its binary data in
// all, its number of binary arguments, the page's requests under way, and
// its arguments' size once parsed, alone and with the others being read.
std::string tooLargeMessage();
std::string tooMuchBinaryMessage();
std::string tooManyBinaryMessage();
std::string tooManyUnderWayMessage();
std::string tooMuchUnderWayMessage();
std::string tooMuchAnsweringMessage();
std::string tooCostlyMessage();
std::string tooMuchBeingReadMessage();

// Which document sent a request, as the web process read it natively: the
// origin of the page's main frame ("null" when opaque) and its address.
struct Frame {
  std::string origin;
  std::string url;
};

// An argument that came as bytes: its name, and its bytes where they lie
// (in the message, or in the sealed file it carried), which `owner` keeps
// alive until they are read. They are copied only when the arguments are
// read, which for large ones is away from the main thread.
struct BinaryArgument {
  std::string name;
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
};

// A request whose arguments are still text: they are parsed only once the
// request has passed the access check.
struct Request {
  Frame frame;
  std::string name;
  std::string_view argsText;  // refers into the text it was decoded from
  // Arguments that came as bytes; they join the parsed arguments.
  std::vector<BinaryArgument> binary = {};
  // What keeps the arguments' text alive, when work that outlives the
  // caller may hold it; without one, such work keeps a copy.
  std::shared_ptr<const void> textOwner = {};
};

// A request from its parts as the web process sent them: refused when
// name and arguments together pass kMaxRequestBytes or the name is not
// UTF-8 or holds a NUL. The arguments are not looked at.
Result<Request> makeRequest(Frame frame, std::string_view name, std::string_view argsText);

// What reading a request's arguments goes through: their text and bytes.
std::size_t bytesToRead(const Request& request);

// Parses a request's arguments; text nested deeper than kMaxNesting is
// refused before it is parsed. Binary arguments become binary values of
// the arguments object, in place of any JSON value of the same name.
Result<Json> decodeArguments(std::string_view text);
Result<Json> decodeArguments(Request& request);

// Where a request comes from: local content when the frame is on the page
// origin and the window's top-level document is too; otherwise a remote
// page with the frame's own address (what remote grants are matched on).
Origin callerOrigin(const Frame& frame, std::string_view topLevelUri);

// An answer's value as the JSON text the page's promise is settled with.
std::string encodeAnswer(const Json& value);

// The deepest nesting of arrays and objects in a JSON text (strings are
// skipped); for texts that are not JSON, some number that is not smaller.
std::size_t nestingDepth(std::string_view text);

// What parsing a JSON text would take in memory, in bytes: a bound from
// above, from the text's shape alone (its containers, members, strings and
// other values), read in one pass without parsing it.
std::size_t parsedCost(std::string_view text);

// Whether `uri` is a document on the page origin (`origin` alone, or
// followed by "/", "?" or "#").
bool isOnOrigin(std::string_view uri, std::string_view origin);

}  // namespace shell::bridge
