// Feeds a sequence of operations on one web view's transfer store (the
// chunks of large binary arguments and answers the private script world
// posts): uploads of base64 chunks (canonical or not) to new, known or
// unknown ids, takes, offers of answers, pulls at any offset, and clears.
// Checks against a model kept beside it: what an upload gives back is the
// bytes of its chunks, a pull is the base64 of its slice of the answer, an
// answer is gone once its last chunk is pulled, and what the store counts
// as held never passes its bound and always equals what is under way.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <span>

#include "bridge/transfers.hpp"
#include "fuzz_check.hpp"

using namespace shell::bridge;

namespace {

struct Model {
  struct Upload {
    std::size_t total = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::map<Transfers::Id, Upload> uploads;
  std::map<Transfers::Id, std::vector<std::uint8_t>> answers;

  std::size_t held() const {
    std::size_t sum = 0;
    for (const auto& [id, upload] : uploads) sum += upload.total;
    for (const auto& [id, bytes] : answers) sum += bytes.size();
    return sum;
  }
};

std::size_t totalOf(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 15)) {
    case 0: return Transfers::kChunkBytes + input.ConsumeIntegralInRange<std::size_t>(0, 8);
    case 1: return kMaxBinaryBytes;
    case 2: return kMaxBinaryBytes + 1;
    default: return input.ConsumeIntegralInRange<std::size_t>(0, 64);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Transfers transfers;
  Model model;
  std::vector<Transfers::Id> seen = {0, 1, 2};
  auto anyId = [&] { return seen[input.ConsumeIntegralInRange<std::size_t>(0, seen.size() - 1)]; };

  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0:
      case 1: {  // a chunk of an upload: to a new one (id 0) or another
        const Transfers::Id id = input.ConsumeBool() ? 0 : anyId();
        const std::size_t total = id == 0 ? totalOf(input) : 0;
        std::string chunk;
        std::vector<std::uint8_t> raw;
        if (input.ConsumeBool()) {
          raw = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 48));
          chunk = encodeBase64(raw);
        } else {
          chunk = input.ConsumeRandomLengthString(64);
        }
        const auto decoded = decodeBase64(chunk);
        const auto taken = transfers.upload(id, chunk, total);
        if (!taken) {
          FUZZ_CHECK(!taken.error().empty());
          model.uploads.erase(id);  // whatever is wrong with a chunk ends its upload
          break;
        }
        FUZZ_CHECK(decoded.has_value());
        FUZZ_CHECK(id == 0 ? !model.uploads.contains(*taken) : *taken == id);
        FUZZ_CHECK(id == 0 || model.uploads.contains(id));
        auto& upload = model.uploads[*taken];
        if (id == 0) upload.total = total;
        upload.bytes.insert(upload.bytes.end(), decoded->begin(), decoded->end());
        FUZZ_CHECK(upload.bytes.size() <= upload.total);
        seen.push_back(*taken);
        break;
      }
      case 2: {
        const Transfers::Id id = anyId();
        const auto bytes = transfers.takeUpload(id);
        const auto it = model.uploads.find(id);
        const bool complete = it != model.uploads.end() && it->second.bytes.size() == it->second.total;
        FUZZ_CHECK(bytes.has_value() == complete);
        if (bytes) {
          FUZZ_CHECK(*bytes == it->second.bytes);
          model.uploads.erase(it);
        }
        break;
      }
      case 3: {
        std::vector<std::uint8_t> bytes(input.ConsumeIntegralInRange(0, 15) == 0 ? Transfers::kChunkBytes + 5 : 0);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
        auto more = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 32));
        bytes.insert(bytes.end(), more.begin(), more.end());
        const auto copy = bytes;
        if (auto id = transfers.offer(std::move(bytes))) {
          FUZZ_CHECK(!model.answers.contains(*id) && !model.uploads.contains(*id));
          model.answers[*id] = copy;
          seen.push_back(*id);
        } else {
          FUZZ_CHECK(!id.error().empty());
        }
        break;
      }
      case 4: {
        const Transfers::Id id = anyId();
        const std::size_t offset = input.ConsumeBool() ? Transfers::kChunkBytes * input.ConsumeIntegralInRange(0, 2)
                                                       : input.ConsumeIntegral<std::size_t>();
        const auto chunk = transfers.pull(id, offset);
        const auto it = model.answers.find(id);
        const bool exists = it != model.answers.end() && offset % Transfers::kChunkBytes == 0 && offset < it->second.size();
        FUZZ_CHECK(chunk.has_value() == exists);
        if (chunk) {
          const std::size_t end = std::min(it->second.size(), offset + Transfers::kChunkBytes);
          FUZZ_CHECK(*chunk == encodeBase64(std::span(it->second).subspan(offset, end - offset)));
          if (end == it->second.size()) model.answers.erase(it);
        }
        break;
      }
      case 5:
        if (input.ConsumeIntegralInRange(0, 7) == 0) {
          transfers.clear();
          model = {};
        }
        break;
    }
    FUZZ_CHECK(transfers.heldBytes() == model.held());
    FUZZ_CHECK(transfers.heldBytes() <= Transfers::kMaxHeldBytes);
    FUZZ_CHECK(model.uploads.size() + model.answers.size() <= Transfers::kMaxUnderWay);
  }
  return 0;
}
