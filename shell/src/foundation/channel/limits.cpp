/*
 * Turns a Refusal into the message for the caller, filling in the configured limit for the three
 * refusals that concern size or count; with binaryParts at 8, TooManyBinary ends in "more than 8
 * binary arguments".
 */
#include "channel/limits.hpp"

namespace shell::channel {

std::string refusalText(Refusal refusal, const Limits& limits) {
  const std::string invalid = "invalid invoke request: ";
  switch (refusal) {
    case Refusal::Malformed:
      return invalid + "malformed request";
    case Refusal::TooLarge:
      return invalid + "larger than the request size limit of " + std::to_string(limits.requestBytes) + " bytes";
    case Refusal::TooMuchBinary:
      return invalid + "more than " + std::to_string(limits.binaryBytes) + " bytes of binary arguments";
    case Refusal::TooManyBinary:
      return invalid + "more than " + std::to_string(limits.binaryParts) + " binary arguments";
    case Refusal::NameNotUnicode:
      return invalid + "the command name is not well-formed Unicode";
    case Refusal::NameHasNul:
      return invalid + "the command name contains a NUL character";
    case Refusal::ArgumentsNotUnicode:
      return invalid + "the arguments are not well-formed Unicode";
    case Refusal::BadBinary:
      return invalid + "malformed binary arguments";
    // The one text without the "invalid invoke request" prefix: it reports a failed transfer, not
    // a malformed request.
    case Refusal::NotHandedOver:
      return "the bridge failed: the bytes could not be handed over";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return invalid + "malformed request";
}

}  // namespace shell::channel
