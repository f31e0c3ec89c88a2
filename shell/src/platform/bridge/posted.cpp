/*
 * Turns values posted by the private script world into native requests and replies. A plain string
 * is a whole request, while an array is told apart by its first element. Large data arrives ahead
 * of its request: answerTransfer feeds the chunks into Transfers, and readRequest then claims the
 * finished uploads by id. Large answers go the other way, parked by bytesReply and fetched by
 * later pull posts.
 */
#include "bridge/posted.hpp"

#include <string_view>

namespace shell::bridge {
namespace {

using JscPtr = GObjectPtr<JSCValue>;

std::int32_t arrayLength(JSCValue* array) {
  JscPtr length(jsc_value_object_get_property(array, "length"));
  return jsc_value_to_int32(length.get());
}

JscPtr element(JSCValue* array, std::int32_t index) {
  return JscPtr(jsc_value_object_get_property_at_index(array, static_cast<guint>(index)));
}

// The array's first element, when it is a string: what kind of post it is.
std::string tagOf(JSCValue* value) {
  if (!jsc_value_is_array(value) || arrayLength(value) < 1) return {};
  JscPtr tag = element(value, 0);
  if (!jsc_value_is_string(tag.get())) return {};
  g_autofree gchar* text = jsc_value_to_string(tag.get());
  return text != nullptr ? text : "";
}

// A whole number from 0 to 2^53, as the private world counts.
std::optional<std::uint64_t> wholeNumber(JSCValue* value) {
  if (!jsc_value_is_number(value)) return std::nullopt;
  const double number = jsc_value_to_double(value);
  // The range test comes first because casting an out-of-range or NaN double to an integer is
  // undefined; NaN fails both comparisons. The cast back then rejects fractions: 2.5 becomes 2,
  // which differs.
  if (!(number >= 0 && number <= 9007199254740992.0) || number != static_cast<double>(static_cast<std::uint64_t>(number)))
    return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

// Base64 text posted as a string, decoded; nothing when it is not, or when
// it would decode to more than `maxBytes`.
std::optional<std::vector<std::uint8_t>> postedBytes(JSCValue* value, std::size_t maxBytes) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytesPtr encoded(jsc_value_to_string_as_bytes(value));
  const std::string_view text = textOf(encoded.get());
  // Looked at before it is decoded: 4 characters for 3 bytes, less padding.
  if (text.size() / 4 * 3 > maxBytes + 2) return std::nullopt;
  auto bytes = decodeBase64(text);
  // The length estimate ignores padding, so the real size decides. With maxBytes 4, eight
  // characters holding five bytes are estimated at 6, pass the limit of 4 + 2, and are refused
  // here.
  if (!bytes || bytes->size() > maxBytes) return std::nullopt;
  return bytes;
}

void replyString(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JscPtr value(jsc_value_new_string(js, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

bool answerUpload(JSCValue* value, WebKitScriptMessageReply* reply, Transfers& transfers) {
  JSCContext* js = jsc_value_get_context(value);
  std::optional<std::uint64_t> id;
  GBytesPtr chunk;
  std::optional<std::uint64_t> total;
  if (arrayLength(value) == 4) {
    id = wholeNumber(element(value, 1).get());
    JscPtr text = element(value, 2);
    if (jsc_value_is_string(text.get())) chunk.reset(jsc_value_to_string_as_bytes(text.get()));
    total = wholeNumber(element(value, 3).get());
  }
  // Stays the answer unless all three fields were read, so a malformed post never reaches
  // Transfers.
  Result<Transfers::Id> taken = failure("malformed upload");
  if (id && chunk && total) taken = transfers.upload(*id, textOf(chunk.get()), *total);
  if (!taken) {
    webkit_script_message_reply_return_error_message(reply, taken.error().c_str());
    return true;
  }
  JscPtr answer(jsc_value_new_number(js, static_cast<double>(*taken)));
  webkit_script_message_reply_return_value(reply, answer.get());
  return true;
}

bool answerPull(JSCValue* value, WebKitScriptMessageReply* reply, Transfers& transfers) {
  std::optional<std::uint64_t> id;
  std::optional<std::uint64_t> offset;
  if (arrayLength(value) == 3) {
    id = wholeNumber(element(value, 1).get());
    offset = wholeNumber(element(value, 2).get());
  }
  std::optional<std::string> chunk;
  if (id && offset) chunk = transfers.pull(*id, *offset);
  if (!chunk) {
    webkit_script_message_reply_return_error_message(reply, "no such answer chunk");
    return true;
  }
  replyString(reply, jsc_value_get_context(value), *chunk);
  return true;
}

}  // namespace

// Uploads are consumed as they are read, so a refusal further on does not put back those already
// taken.
Result<Posted> readRequest(JSCValue* value, Transfers& transfers) {
  Posted posted;
  if (jsc_value_is_string(value)) {
    posted.text.reset(jsc_value_to_string_as_bytes(value));
    return posted;
  }
  const auto invalid = [](const char* reason) { return failure(std::string("invalid invoke request: ") + reason); };
  if (tagOf(value) != "request") return invalid("not a request text");
  const std::int32_t length = arrayLength(value);
  // Tag and text make two elements and each binary argument two more: a length of 18 gives 18 / 2
  // - 1 = 8 parts, the most allowed, and 20 is refused. Testing for less than 2 first keeps the
  // subtraction from going negative before the unsigned cast.
  if (length < 2 || length % 2 != 0 || static_cast<std::size_t>(length / 2 - 1) > kMaxBinaryParts)
    return invalid("malformed binary arguments");
  JscPtr text = element(value, 1);
  // A long text comes as the id of the upload of its UTF-8 bytes.
  std::optional<std::vector<std::uint8_t>> uploadedText;
  if (auto upload = wholeNumber(text.get())) {
    uploadedText = transfers.takeUpload(*upload);
    if (!uploadedText) return invalid("not a request text");
    // An upload may be as large as kMaxBinaryBytes, so the smaller limit for text has to be
    // applied here.
    if (uploadedText->size() > kMaxRequestBytes) return failure(tooLargeMessage());
  } else if (!jsc_value_is_string(text.get())) {
    return invalid("not a request text");
  }
  std::size_t total = 0;
  for (std::int32_t at = 2; at < length; at += 2) {
    JscPtr name = element(value, at);
    JscPtr part = element(value, at + 1);
    if (!jsc_value_is_string(name.get())) return invalid("malformed binary arguments");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (auto upload = wholeNumber(part.get())) bytes = transfers.takeUpload(*upload);
    else bytes = postedBytes(part.get(), Transfers::kChunkBytes);
    if (!bytes) return invalid("malformed binary arguments");
    // The sum runs over all parts, whichever way they came: 40 MiB followed by 30 MiB is refused
    // at the second.
    if ((total += bytes->size()) > kMaxBinaryBytes) return invalid("more binary data than a request may carry");
    g_autofree gchar* key = jsc_value_to_string(name.get());
    posted.binary.emplace_back(key, std::move(*bytes));
  }
  // g_bytes_new copies, so the request's text does not depend on uploadedText, which dies with
  // this call.
  posted.text.reset(uploadedText ? g_bytes_new(uploadedText->data(), uploadedText->size())
                                  : jsc_value_to_string_as_bytes(text.get()));
  return posted;
}

bool answerTransfer(JSCValue* value, WebKitScriptMessageReply* reply, Transfers& transfers) {
  const std::string tag = tagOf(value);
  if (tag == "upload") return answerUpload(value, reply, transfers);
  if (tag == "pull") return answerPull(value, reply, transfers);
  return false;
}

Result<JscPtr> bytesReply(JSCContext* js, std::vector<std::uint8_t> bytes, Transfers& transfers) {
  // Empty bytes must take this path too: pull refuses an offset at or past the end, so an empty
  // answer kept in transfers could never be fetched.
  if (bytes.size() <= Transfers::kChunkBytes) {
    const std::string base64 = encodeBase64(bytes);
    return JscPtr(jsc_value_new_array(js, G_TYPE_STRING, base64.c_str(), G_TYPE_NONE));
  }
  const double size = static_cast<double>(bytes.size());
  auto id = transfers.offer(std::move(bytes));
  if (!id) return failure(id.error());
  // The variadic call reads each value by the type before it, so the id must be cast to double,
  // and G_TYPE_NONE ends the list.
  return JscPtr(jsc_value_new_array(js, G_TYPE_DOUBLE, static_cast<double>(*id), G_TYPE_DOUBLE, size, G_TYPE_NONE));
}

}  // namespace shell::bridge
