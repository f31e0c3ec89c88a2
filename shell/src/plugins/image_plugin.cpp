// The image group: pages make images from pixels, image files' bytes or
// files, and hold them by resource id (for menu icons and the like).
#include "plugins/arguments.hpp"
#include "plugins/image.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

// Four bytes for each pixel: an image of 1000 pixels takes 4000 bytes.
constexpr auto kMaxRgbaBytes = static_cast<std::size_t>(Image::kMaxPixels * 4);

// Stores a made image for the calling web view and answers with its id.
void answerNew(InvokeRequest& request, ResourceTable& resources, std::shared_ptr<Image> image,
               const std::string& error) {
  // A null image is the sign of failure; `error` is read only then. The id is filed under the
  // calling web view's label, the same label the lookup for "rgba" and "size" uses.
  if (image == nullptr) return request.responder.reject(error);
  request.responder.resolve(resources.add(request.webviewLabel, std::move(image)));
}

// True means the request was answered, by a result or a rejection; false means the name is not one
// of this group's commands.
bool imageCommand(std::string_view command, InvokeRequest& request, ResourceTable& resources) {
  Responder& responder = request.responder;
  Arguments args(request.args);
  std::string error;
  if (command == "new") {
    auto rgba = args.bytes("rgba", kMaxRgbaBytes);
    auto width = args.integer("width", 1, Image::kMaxSide);
    auto height = args.integer("height", 1, Image::kMaxSide);
    // One check covers all three arguments, and it comes before any of them is used.
    if (!args.ok()) return responder.reject(args.error()), true;
    auto image = imageFromRgba(width, height, std::move(rgba), error);
    answerNew(request, resources, std::move(image), error);
    return true;
  }
  if (command == "from_bytes") {
    auto bytes = args.bytes("bytes", kMaxImageFileBytes);
    if (!args.ok()) return responder.reject(args.error()), true;
    // answerNew takes `error` by reference, so it sees the text written while its image argument
    // was being made. A copy could be taken before decoding and miss it.
    answerNew(request, resources, decodeImage(bytes, error), error);
    return true;
  }
  if (command == "from_path") {
    auto path = args.string("path");
    // A std::string can carry a NUL, but C file calls stop at it: "a.png", NUL, ".txt" would open
    // "a.png".
    if (args.ok() && path.find('\0') != std::string::npos)
      args.fail("invalid argument `path`: expected a path without NUL characters");
    if (!args.ok()) return responder.reject(args.error()), true;
    answerNew(request, resources, loadImageFile(path, error), error);
    return true;
  }
  if (command == "rgba" || command == "size") {
    // The cast happens before the check, but a refused id is not used: the next line returns
    // first.
    auto id = static_cast<ResourceTable::Id>(args.integer("rid", 0, static_cast<std::int64_t>(ResourceTable::kMaxId)));
    if (!args.ok()) return responder.reject(args.error()), true;
    auto image = resources.get<Image>(request.webviewLabel, id, "an image", error);
    if (image == nullptr) return responder.reject(error), true;
    if (command == "size")
      responder.resolve(Json{{"width", image->width()}, {"height", image->height()}});
    else
      responder.resolve(image->rgba());
    return true;
  }
  return false;
}

}  // namespace

void addImagePlugin(bridge::PluginTable& table, const PluginHost& host) {
  ResourceTable* resources = host.resources;
  table.add("image", [resources](std::string_view command, InvokeRequest& request) {
    // Without a resource table there is nowhere to keep images, so each command of the group
    // counts as unknown.
    if (resources == nullptr) return false;
    return imageCommand(command, request, *resources);
  });
}

}  // namespace shell::plugins
