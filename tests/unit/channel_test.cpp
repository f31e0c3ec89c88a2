// The bridge's channel as a compromised web process would use it: crafted
// "invoke" and "bytes" messages, read by the one decoder the application
// uses. Each is refused or read as it is, in work that does not grow with
// what the message claims, and no descriptor it carried stays open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channel/codec.hpp"
#include "channel/sealed_file.hpp"

namespace {

using shell::channel::decodeInvoke;
using shell::channel::InvokeMessage;
using shell::channel::Limits;
using shell::channel::Refusal;

// Builds invoke messages by hand as GVariants, with their bytes inline or in files passed through
// a GUnixFDList, and compares what decodeInvoke makes of them with an expected text or refusal.
// part() and invoke() assemble a message, listOf() takes over its descriptors, and one loop runs a
// table of cases while counting the process's open descriptors before and after. Further tests
// cover named binary parts, a very long part list and a round trip through the codec's own
// encoders. The limits below are small, so that strings of a few dozen bytes cross them.
constexpr Limits kLimits{/*requestBytes=*/64, /*binaryBytes=*/32, /*binaryParts=*/2, /*inlineBytes=*/8};

// The count includes ".", ".." and the descriptor opendir itself holds. Those extras are the same
// at both readings, so only differences between two counts mean anything.
std::size_t openDescriptors() {
  std::size_t count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

// release() hands the bare descriptor to the caller, who must close it; here listOf does.
int sealedFile(const std::string& bytes) { return shell::channel::makeSealedFile(bytes.data(), bytes.size()).release(); }

int unsealedFile(const std::string& bytes) {
  // Without MFD_ALLOW_SEALING no seal can be added later either. The bytes and size are right, so
  // the missing seals are what sets this file apart from sealedFile's.
  const int fd = memfd_create("unsealed", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

// A part (ay h t) as a crafted message may announce it.
GVariant* part(const std::string& inlined, gint32 handle, guint64 size) {
  // The bytes are copied and the result is a floating reference, which "@ay" below takes over.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inlined.data(), inlined.size(), 1);
  return g_variant_new("(@ayht)", bytes, handle, size);
}
// A handle of -1 says the bytes are in the message itself; the announced size then matches them.
GVariant* inlinePart(const std::string& bytes) { return part(bytes, -1, bytes.size()); }

// The part is a floating reference that invoke() consumes, so a Binary can go into one message
// only.
struct Binary {
  std::string name;
  GVariant* part;
};

// Returns a full reference that the caller must drop, and consumes `arguments` and the parts in
// `binary`.
GVariant* invoke(const std::string& name, GVariant* arguments, const std::vector<Binary>& binary = {}) {
  GVariantBuilder parts;
  g_variant_builder_init(&parts, G_VARIANT_TYPE("a(s(ayht))"));
  for (const Binary& each : binary) g_variant_builder_add(&parts, "(s@(ayht))", each.name.c_str(), each.part);
  // The name travels as a byte array, not as a GVariant string, so a test can put a NUL or invalid
  // UTF-8 in it.
  GVariant* nameBytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, name.data(), name.size(), 1);
  // The variadic call needs a real 64-bit value for "t", hence guint64{7}. Passing &parts ends the
  // builder, so it needs no clearing.
  return g_variant_ref_sink(g_variant_new("(tss@ay@(ayht)a(s(ayht)))", guint64{7}, "shell://localhost",
                                          "shell://localhost/", nameBytes, arguments, &parts));
}

// A descriptor list holding `fds`, which it takes.
GUnixFDList* listOf(const std::vector<int>& fds) {
  GUnixFDList* list = g_unix_fd_list_new();
  for (int fd : fds) {
    // The list stores a duplicate, so the original is closed next; otherwise each descriptor would
    // remain open and upset the count. Handles are positions in this list: the first descriptor
    // added is handle 0.
    g_unix_fd_list_append(list, fd, nullptr);
    close(fd);
  }
  return list;
}

// The message and its descriptors are made by functions, so that they come into being after the
// loop has taken its first descriptor count.
struct Case {
  const char* what;
  std::function<GVariant*()> params;  // a new reference
  std::function<std::vector<int>()> descriptors;
  std::variant<std::string, Refusal> expected;  // the arguments' text, or the refusal
};

}  // namespace

TEST(ChannelDecoder, ReadsWhatCameOrRefusesItAndKeepsNoDescriptor) {
  const auto none = [] { return std::vector<int>{}; };
  // 13 bytes long. The sealed cases announce its size() exactly, one less or one more: 13 is read,
  // 12 and 14 are refused.
  const std::string twelve = "[1,2,3,4,5,6]";
  // The limit cases cross a sum, not a single item: a 40-byte name and 30 bytes of arguments make
  // 70 of 64, "cmd", "{}" and a 60-byte binary name make 65 of 64, and two 20-byte parts make 40
  // of 32. The handle claimed twice comes with two descriptors, so that the list is as long as the
  // number of handles used and the repetition is what is wrong.
  const Case cases[] = {
      {"inline arguments", [] { return invoke("cmd", inlinePart("{}")); }, none, std::string("{}")},
      {"arguments in a sealed file", [&] { return invoke("cmd", part("", 0, twelve.size())); },
       [&] { return std::vector<int>{sealedFile(twelve)}; }, twelve},
      {"inline, announced smaller than came", [] { return invoke("cmd", part("{\"a\":1}", -1, 2)); }, none,
       Refusal::Malformed},
      {"inline, announced larger than came", [] { return invoke("cmd", part("{}", -1, 7)); }, none,
       Refusal::Malformed},
      {"sealed, announced smaller than came", [&] { return invoke("cmd", part("", 0, twelve.size() - 1)); },
       [&] { return std::vector<int>{sealedFile(twelve)}; }, Refusal::Malformed},
      {"sealed, announced larger than came", [&] { return invoke("cmd", part("", 0, twelve.size() + 1)); },
       [&] { return std::vector<int>{sealedFile(twelve)}; }, Refusal::Malformed},
      {"a handle past the list's end", [&] { return invoke("cmd", part("", 3, twelve.size())); },
       [&] { return std::vector<int>{sealedFile(twelve)}; }, Refusal::Malformed},
      {"a handle and no list", [&] { return invoke("cmd", part("", 0, twelve.size())); }, none, Refusal::Malformed},
      {"a list longer than the handles used", [] { return invoke("cmd", inlinePart("{}")); },
       [&] { return std::vector<int>{sealedFile(twelve)}; }, Refusal::Malformed},
      {"one handle claimed twice",
       [&] { return invoke("cmd", part("", 0, twelve.size()), {{"b", part("", 0, twelve.size())}}); },
       [&] { return std::vector<int>{sealedFile(twelve), sealedFile(twelve)}; }, Refusal::Malformed},
      {"an unsealed memory file", [&] { return invoke("cmd", part("", 0, twelve.size())); },
       [&] { return std::vector<int>{unsealedFile(twelve)}; }, Refusal::Malformed},
      {"a pipe",
       [&] { return invoke("cmd", part("", 0, twelve.size())); },
       [] {
         int ends[2];
         EXPECT_EQ(pipe(ends), 0);
         // The write end does not go into the list, so it has to be closed here or the final count
         // would be one too high.
         close(ends[1]);
         return std::vector<int>{ends[0]};
       },
       Refusal::Malformed},
      {"the wrong form", [] { return g_variant_ref_sink(g_variant_new("(ts)", guint64{7}, "cmd")); }, none,
       Refusal::Malformed},
      {"a name with a NUL", [] { return invoke(std::string("c\0d", 3), inlinePart("{}")); }, none,
       Refusal::NameHasNul},
      {"a name that is not UTF-8", [] { return invoke("c\xff", inlinePart("{}")); }, none, Refusal::NameNotUnicode},
      {"name and arguments past the request limit", [] { return invoke(std::string(40, 'n'), inlinePart(std::string(30, ' '))); },
       none, Refusal::TooLarge},
      {"binary names count in the request limit",
       [] { return invoke("cmd", inlinePart("{}"), {{std::string(60, 'k'), inlinePart("")}}); }, none,
       Refusal::TooLarge},
      {"binary bytes past their limit",
       [] { return invoke("cmd", inlinePart("{}"), {{"a", inlinePart(std::string(20, 'x'))}, {"b", inlinePart(std::string(20, 'x'))}}); },
       none, Refusal::TooMuchBinary},
      {"binary bytes announced as none",
       [] { return invoke("cmd", inlinePart("{}"), {{"a", part(std::string(20, 'x'), -1, 0)}}); }, none,
       Refusal::Malformed},
      {"more binary parts than allowed",
       [] { return invoke("cmd", inlinePart("{}"), {{"a", inlinePart("")}, {"b", inlinePart("")}, {"c", inlinePart("")}}); },
       none, Refusal::TooManyBinary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = openDescriptors();
    g_autoptr(GVariant) params = c.params();
    g_autoptr(GUnixFDList) list = nullptr;
    const std::vector<int> fds = c.descriptors();
    // Cases without descriptors pass a null list to the decoder, not an empty one.
    if (!fds.empty()) list = listOf(fds);
    auto decoded = decodeInvoke(params, list, kLimits);
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<InvokeMessage>(decoded));
      const InvokeMessage& message = std::get<InvokeMessage>(decoded);
      EXPECT_EQ(message.arguments.text(), *text);
      EXPECT_EQ(message.document, 7u);
      EXPECT_EQ(message.name, "cmd");
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(decoded));
      EXPECT_EQ(std::get<Refusal>(decoded), std::get<Refusal>(c.expected));
    }
    // The message's descriptors were all taken out and closed, whatever came of it.
    if (list != nullptr) {
      // Checked before the list is released, because releasing it would close leftovers and hide
      // them from the count below. It holds for refusals too, including the descriptor no part
      // refers to.
      EXPECT_EQ(g_unix_fd_list_get_length(list), 0);
    }
    decoded = Refusal::Malformed;  // drops any mapping
    g_clear_object(&list);
    // `params` is still alive here, but a GVariant carries handle numbers and no descriptors, so
    // it does not affect the count.
    EXPECT_EQ(openDescriptors(), before);
  }
}

TEST(ChannelDecoder, BinaryArgumentsKeepTheirNamesAndBytes) {
  // One part comes inline and one in a sealed file. Together they are 3 + 20 = 23 bytes of the 32
  // allowed, and text() must read both alike.
  const std::string large(20, 'L');
  g_autoptr(GVariant) params =
      invoke("cmd", inlinePart("{}"), {{"small", inlinePart("abc")}, {"large", part("", 0, large.size())}});
  g_autoptr(GUnixFDList) list = listOf({sealedFile(large)});
  auto decoded = decodeInvoke(params, list, kLimits);
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(decoded));
  const InvokeMessage& message = std::get<InvokeMessage>(decoded);
  ASSERT_EQ(message.binary.size(), 2u);
  EXPECT_EQ(message.binary[0].name, "small");
  EXPECT_EQ(message.binary[0].bytes.text(), "abc");
  EXPECT_EQ(message.binary[1].name, "large");
  EXPECT_EQ(message.binary[1].bytes.text(), large);
  // What the page has under way counts all of it: name, arguments, binary names and bytes.
  EXPECT_EQ(message.size, 3u + 2u + 5u + 3u + 5u + 20u);
}

// A million parts are refused by their count, before any part is read.
TEST(ChannelDecoder, RefusesAMillionPartsByTheirCount) {
  GVariantBuilder parts;
  g_variant_builder_init(&parts, G_VARIANT_TYPE("a(s(ayht))"));
  // Sinking the reference makes it an ordinary one, so the builder adds its own reference each
  // time and the one empty part can be added a million times. The part is well formed, with handle
  // -1 and size 0.
  g_autoptr(GVariant) empty = g_variant_ref_sink(g_variant_new("(s@(ayht))", "", inlinePart("")));
  for (int i = 0; i < 1000000; ++i) g_variant_builder_add_value(&parts, empty);
  GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "cmd", 3, 1);
  g_autoptr(GVariant) built = g_variant_ref_sink(g_variant_new("(tss@ay@(ayht)a(s(ayht)))", guint64{7}, "o", "u", name,
                                                               inlinePart("{}"), &parts));
  // As it arrives: serialised bytes, not yet checked.
  g_autoptr(GBytes) data = g_variant_get_data_as_bytes(built);
  // FALSE marks the bytes as not known to be in normal form, so GLib checks them when they are
  // accessed.
  g_autoptr(GVariant) arrived =
      g_variant_ref_sink(g_variant_new_from_bytes(g_variant_get_type(built), data, FALSE));
  auto decoded = decodeInvoke(arrived, nullptr, kLimits);
  ASSERT_TRUE(std::holds_alternative<Refusal>(decoded));
  EXPECT_EQ(std::get<Refusal>(decoded), Refusal::TooManyBinary);
}

TEST(ChannelCodec, WhatOneEndWritesTheOtherReads) {
  // A call as the extension writes it, with a part large enough for a sealed file.
  shell::channel::PartWriter writer(kLimits.inlineBytes);
  g_autoptr(GBytes) name = g_bytes_new("cmd", 3);
  // The text is 30 bytes and the binary part below 16, both above the writer's 8-byte inline
  // limit.
  g_autoptr(GBytes) arguments = g_bytes_new("{\"long\":\"enough to be sealed\"}", 30);
  const std::string bytes = "sixteen bytes!!!";
  g_autoptr(GVariant) params = g_variant_ref_sink(shell::channel::encodeInvoke(
      writer, shell::channel::documentNumber(5, 9), "o", "u", name, arguments, {{"b", bytes.data(), bytes.size()}}));
  ASSERT_NE(params, nullptr);
  Limits roomy = kLimits;
  // Only the binary limit is raised; name, arguments and binary name come to 3 + 30 + 1 = 34 of
  // the 64 request bytes.
  roomy.binaryBytes = 64;
  // The writer gathers the descriptors while encodeInvoke runs, so its list is asked for after
  // encoding.
  auto decoded = decodeInvoke(params, writer.descriptors(), roomy);
  // The streamed std::get runs only when the assertion fails; on success it would throw, as the
  // variant then holds a message.
  ASSERT_TRUE(std::holds_alternative<InvokeMessage>(decoded)) << static_cast<int>(std::get<Refusal>(decoded));
  const InvokeMessage& message = std::get<InvokeMessage>(decoded);
  EXPECT_EQ(shell::channel::processOf(message.document), 5u);
  EXPECT_EQ(message.arguments.text(), "{\"long\":\"enough to be sealed\"}");
  ASSERT_EQ(message.binary.size(), 1u);
  EXPECT_EQ(message.binary[0].bytes.text(), bytes);

  // The answer is JSON text, so the quotes belong to the value and must come back with it.
  g_autoptr(GVariant) answer = g_variant_ref_sink(shell::channel::encodeAnswer(false, "\"no\""));
  auto read = shell::channel::decodeAnswer(answer);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->ok);
  EXPECT_EQ(read->json, "\"no\"");

  shell::channel::Settings settings{"shell://localhost", true, kLimits};
  g_autoptr(GVariant) encoded = g_variant_ref_sink(shell::channel::encodeSettings(settings));
  auto back = shell::channel::decodeSettings(encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pageOrigin, "shell://localhost");
  EXPECT_TRUE(back->remoteGrants);
  // 64 and 8 differ, so exchanging these two fields between encoder and decoder would show.
  EXPECT_EQ(back->limits.requestBytes, kLimits.requestBytes);
  EXPECT_EQ(back->limits.inlineBytes, kLimits.inlineBytes);
}
