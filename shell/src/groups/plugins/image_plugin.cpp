// The image group: pages make images from pixels, image files' bytes or
// files, and hold them by resource id (for menu icons and the like).
//
// Decoding and reading files run in the background: the window keeps
// drawing and other commands keep answering meanwhile. A web view may have
// kMaxDecodesPerWebview of them under way; more are refused at once, which
// costs less than queueing them.
#include <map>
#include <memory>

#include "background/background_work.hpp"
#include "core/callback_guard.hpp"
#include "plugins/image.hpp"
#include "plugins/command_table.hpp"
#include "bridge/message.hpp"

namespace shell::plugins {
namespace {

constexpr auto kMaxRgbaBytes = static_cast<std::size_t>(Image::kMaxPixels * 4);
constexpr int kMaxDecodesPerWebview = 4;
constexpr std::size_t kCopyOnMainThreadBytes = std::size_t{1} << 20;
constexpr std::size_t kConvertOnMainThreadElements = std::size_t{1} << 18;

using Decode = Result<std::shared_ptr<Image>>;

// An image's pixels, copied off the main thread.
using Copy = Result<std::vector<std::uint8_t>>;

class ImageCommands : public std::enable_shared_from_this<ImageCommands> {
 public:
  explicit ImageCommands(ResourceTable& resources) : resources_(resources) {}

  void makeFromPixels(Call& c) {
    const Json& pixels = c.args.value("rgba");
    if (pixels.is_array() && pixels.size() > kConvertOnMainThreadElements) return makeFromLongArray(c);
    auto rgba = c.args.bytes("rgba", kMaxRgbaBytes);
    auto width = c.args.integer("width", 1, Image::kMaxSide);
    auto height = c.args.integer("height", 1, Image::kMaxSide);
    if (c.refused()) return;
    keep(c.request.webviewLabel, c.request.responder, imageFromRgba(width, height, std::move(rgba)), std::nullopt);
  }

  void decodeBytes(Call& c) {
    auto bytes = c.args.bytes("bytes", kMaxImageFileBytes);
    if (c.refused()) return;
    inBackground(c.request, [bytes = std::move(bytes)]() mutable { return decodeImage(bytes); });
  }

  void loadFile(Call& c) {
    auto path = c.args.string("path");
    if (c.args.ok() && path.find('\0') != std::string::npos)
      c.args.fail("invalid argument `path`: expected a path without NUL characters");
    if (c.refused()) return;
    inBackground(c.request, [path = std::move(path)] { return loadImageFile(path); });
  }

  // rgba and size.
  void describe(Call& c) {
    auto id = static_cast<ResourceTable::Id>(c.args.integer("rid", 0, static_cast<std::int64_t>(ResourceTable::kMaxId)));
    if (c.refused()) return;
    auto found = resources_.get<Image>(c.request.webviewLabel, id, "an image");
    if (!found) return c.reject(found.error());
    std::shared_ptr<Image> image = *std::move(found);
    if (c.command == "size") return c.resolve(Json{{"width", image->width()}, {"height", image->height()}});
    // Pixels go back as bytes, not as a JSON array of numbers; a large
    // image's copy is made off the main thread.
    if (image->rgba().size() <= kCopyOnMainThreadBytes)
      return c.resolve(Json::binary(std::vector<std::uint8_t>(image->rgba())));
    // The copy and its way to the page hold room under the page's bound
    // for answers; none is made for a document that has gone meanwhile.
    auto room = c.request.responder.reserve(image->rgba().size());
    if (!room) return c.reject(bridge::tooMuchAnsweringMessage());
    auto copy = std::make_shared<Copy>();
    runInBackground(
        [image, copy, room] {
          if (!room->wanted) return;
          *copy = catching([&]() -> Copy { return image->rgba(); },
                           [](const std::string& what) -> Copy { return failure(internalErrorMessage(what)); });
        },
        [copy, responder = c.request.responder]() mutable {
          answering(responder, [&] {
            if (!*copy) return responder.reject(copy->error());
            responder.resolve(Json::binary(*std::move(*copy)));
          });
        });
  }

 private:
  // Pixels as a long plain array of numbers: read into bytes, element by
  // element, in the background.
  void makeFromLongArray(Call& c) {
    auto width = c.args.integer("width", 1, Image::kMaxSide);
    auto height = c.args.integer("height", 1, Image::kMaxSide);
    if (c.refused()) return;
    auto pixels = std::make_shared<Json>(Json{{"rgba", std::move(c.request.args["rgba"])}});
    inBackground(c.request, [pixels, width, height] {
      Arguments args(*pixels);
      auto rgba = args.bytes("rgba", kMaxRgbaBytes);
      Decode result = args.ok() ? imageFromRgba(width, height, std::move(rgba)) : failure(args.error());
      *pixels = nullptr;
      return result;
    });
  }

  // Runs `decode` in the background for the calling web view's current
  // document, and keeps what it makes for that document only.
  template <typename Work>
  void inBackground(InvokeRequest& request, Work decode) {
    const std::string owner = request.webviewLabel;
    if (auto full = resources_.budgetError(owner, 1, 1)) return request.responder.reject(*full);
    int& underWay = decodesUnderWay_[owner];
    if (underWay >= kMaxDecodesPerWebview)
      return request.responder.reject("too many images are being decoded: a web view may decode " +
                                      std::to_string(kMaxDecodesPerWebview) + " at a time");
    ++underWay;
    const auto document = resources_.currentDocument(owner);
    auto result = std::make_shared<Decode>();
    runInBackground(
        [decode = std::move(decode), result]() mutable {
          *result = catching(decode,
                             [](const std::string& what) -> Decode { return failure(internalErrorMessage(what)); });
        },
        [self = shared_from_this(), owner, document, result, responder = request.responder]() mutable {
          --self->decodesUnderWay_[owner];
          answering(responder, [&] { self->keep(owner, responder, std::move(*result), document); });
        });
  }

  // Stores a made image for `owner` and answers with its id.
  void keep(const std::string& owner, Responder& responder, Decode made,
            std::optional<ResourceTable::Document> document) {
    if (!made) return responder.reject(made.error());
    const auto id = resources_.add(owner, *std::move(made), document);
    if (!id) return responder.reject(id.error());
    responder.resolve(*id);
  }

  ResourceTable& resources_;
  std::map<std::string, int, std::less<>> decodesUnderWay_;
};

}  // namespace

Group imageGroup(const PluginHost& host) {
  if (host.resources == nullptr) return {"image", {}};
  // The commands live as long as the table that reaches them, or the
  // last decode under way.
  auto commands = std::make_shared<ImageCommands>(*host.resources);
  auto to = [&commands](void (ImageCommands::*member)(Call&)) { return handledBy(commands, member); };
  return {"image",
          {
              {"new", to(&ImageCommands::makeFromPixels)},
              {"from_bytes", to(&ImageCommands::decodeBytes)},
              {"from_path", to(&ImageCommands::loadFile)},
              {"rgba", to(&ImageCommands::describe)},
              {"size", to(&ImageCommands::describe)},
          }};
}

}  // namespace shell::plugins
