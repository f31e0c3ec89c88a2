// What the page hears of files and links dropped on a window from other
// programs: four app-level events, whose payloads are made here.
//
//   "drag-enter"  {paths, urls, position}  a drag carrying them came in
//   "drag-over"   {position}               it moved
//   "drag-drop"   {paths, urls, position}  it was dropped
//   "drag-leave"  null                     it left without a drop
//
// `position` is {x, y} in logical pixels of the web view (CSS pixels at the
// default zoom); `paths` are the absolute paths of local files (file: URIs),
// `urls` every other URI, as the other program gave it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace shell::webview {

inline constexpr std::string_view kDragEnter = "drag-enter";
inline constexpr std::string_view kDragOver = "drag-over";
inline constexpr std::string_view kDragDrop = "drag-drop";
inline constexpr std::string_view kDragLeave = "drag-leave";

struct DroppedItems {
  std::vector<std::string> paths;
  std::vector<std::string> urls;
};

// Sorts the URIs of a text/uri-list into local paths and the rest. A file:
// URI naming another host, or not naming a path at all, is not a local file:
// it is kept among `urls`.
DroppedItems sortDroppedUris(const std::vector<std::string>& uris);

// {"position": {"x", "y"}}
nlohmann::json positionPayload(int x, int y);
// {"paths", "urls", "position"}
nlohmann::json itemsPayload(const DroppedItems& items, int x, int y);

}  // namespace shell::webview
