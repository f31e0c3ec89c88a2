// What a request over the bridge may carry, and the texts of the refusals
// of one that does not pass: both ends of the channel refuse by these.
#pragma once

#include <cstdint>
#include <string>

namespace shell::channel {

// What a request may carry. Both ends refuse by these: the extension before
// anything leaves the web process, the application again on arrival.
struct Limits {
  // The name, the arguments and every binary argument's name, in UTF-8 bytes.
  std::uint64_t requestBytes = 0;
  // The binary arguments' bytes in all, and how many there may be.
  std::uint64_t binaryBytes = 0;
  std::uint64_t binaryParts = 0;
  // Bytes at most this many travel inside the message; more, as a sealed file.
  std::uint64_t inlineBytes = 0;
};

// Why a request is refused before it is routed; each has one text.
enum class Refusal {
  Malformed,         // not a message either end writes
  TooLarge,          // past Limits::requestBytes
  TooMuchBinary,     // past Limits::binaryBytes
  TooManyBinary,     // past Limits::binaryParts
  NameNotUnicode,    // the command name is not well-formed Unicode
  NameHasNul,        // the command name holds a NUL character
  ArgumentsNotUnicode,
  BadBinary,         // a binary argument that is not bytes under a well-formed name
  NotHandedOver,     // the bytes could not be put in a sealed file
};
std::string refusalText(Refusal refusal, const Limits& limits);

}  // namespace shell::channel
