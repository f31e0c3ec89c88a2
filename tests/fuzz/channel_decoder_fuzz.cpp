// Feeds the channel's decoders what a compromised web process could send:
// the first byte picks which descriptors come beside the message (none, a
// sealed file, an unsealed one, a pipe, several), the rest is the message's
// serialised parameters, read as an "invoke" and as a "bytes" reply.
// Checks: every descriptor is taken out of the message and closed, whatever
// the outcome; what is read respects the limits; a request read is whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "channel/codec.hpp"
#include "channel/sealed_file.hpp"
#include "fuzz_check.hpp"

using namespace shell::channel;

namespace {

constexpr Limits kLimits{/*requestBytes=*/4096, /*binaryBytes=*/4096, /*binaryParts=*/8, /*inlineBytes=*/64};

GUnixFDList* descriptorsFor(std::uint8_t choice) {
  GUnixFDList* list = g_unix_fd_list_new();
  const auto add = [&](int fd) {
    if (fd < 0) return;
    g_unix_fd_list_append(list, fd, nullptr);
    close(fd);
  };
  const char bytes[] = "0123456789abcdef";
  for (int i = 0; i < (choice & 3); ++i) {
    switch ((choice >> 2) & 3) {
      case 0: add(makeSealedFile(bytes, 16).release()); break;
      case 1: {
        const int fd = memfd_create("unsealed", MFD_CLOEXEC);
        if (write(fd, bytes, 16) != 16) {}
        add(fd);
        break;
      }
      case 2: {
        int ends[2];
        if (pipe(ends) == 0) {
          close(ends[1]);
          add(ends[0]);
        }
        break;
      }
      default: add(open("/dev/null", O_RDONLY | O_CLOEXEC)); break;
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  for (const char* type : {"(tssay(ayht)a(s(ayht)))", "(ayht)"}) {
    g_autoptr(GBytes) bytes = g_bytes_new(data + 1, size - 1);
    g_autoptr(GVariant) params = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
    g_autoptr(GUnixFDList) list = descriptorsFor(data[0]);
    if (type[1] == 't') {
      auto decoded = decodeInvoke(params, list, kLimits);
      if (const auto* message = std::get_if<InvokeMessage>(&decoded)) {
        FUZZ_CHECK(message->binary.size() <= kLimits.binaryParts);
        std::uint64_t binary = 0;
        for (const NamedBytes& part : message->binary) binary += part.bytes.bytes.size();
        FUZZ_CHECK(binary <= kLimits.binaryBytes);
        FUZZ_CHECK(message->name.size() + message->arguments.bytes.size() <= kLimits.requestBytes);
        FUZZ_CHECK(message->name.find('\0') == std::string::npos);
      }
    } else {
      auto read = decodeBytes(params, list, kLimits.binaryBytes);
      if (read) FUZZ_CHECK(read->bytes.size() <= kLimits.binaryBytes);
    }
    FUZZ_CHECK(g_unix_fd_list_get_length(list) == 0);
  }
  return 0;
}
