// Native objects that a page holds by number: an image, a menu, ... Each
// belongs to the web view that created it, which alone may use or release
// it; all of a web view's resources are released when it goes away.
//
// Groups that hand out resources derive their objects from Resource:
//
//   auto id = host.resources->add(request.webviewLabel, std::make_shared<Image>(...));
//   if (auto image = host.resources->get<Image>(request.webviewLabel, id)) ...
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace shell::plugins {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  using Id = std::uint64_t;
  // Ids stay exact as JavaScript numbers up to here (2^53).
  static constexpr Id kMaxId = Id{1} << 53;

  // Stores `resource` for `owner` under a new id (from 1 on, never handed
  // out twice in a process).
  Id add(std::string_view owner, std::shared_ptr<Resource> resource);

  // The resource `id` of `owner` as a T; null when there is none, it is
  // another web view's, or it is no T.
  template <typename T>
  std::shared_ptr<T> get(std::string_view owner, Id id) const {
    return std::dynamic_pointer_cast<T>(find(owner, id));
  }

  // The same, with the page's error when there is none: the caller's own
  // resource of another kind is named as such ("resource 7 is not an
  // image", `what` being "an image"); anything else is not found.
  template <typename T>
  std::shared_ptr<T> get(std::string_view owner, Id id, std::string_view what, std::string& error) const {
    std::shared_ptr<Resource> found = find(owner, id);
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (typed == nullptr)
      error = found != nullptr ? "resource " + std::to_string(id) + " is not " + std::string(what) : notFoundMessage(id);
    return typed;
  }

  // Releases the resource `id` of `owner`; false (and nothing released)
  // when `owner` has no resource `id`.
  bool close(std::string_view owner, Id id);
  // Releases every resource of `owner`; how many there were.
  std::size_t closeAll(std::string_view owner);

  std::size_t size() const;

  // The error for an id that `owner` cannot use: the same whether the id
  // was never handed out, is released, or is another web view's, so that
  // a page cannot learn about others' resources.
  static std::string notFoundMessage(Id id) { return "resource " + std::to_string(id) + " not found"; }

 private:
  struct Entry {
    std::string owner;
    std::shared_ptr<Resource> resource;
  };
  std::shared_ptr<Resource> find(std::string_view owner, Id id) const;

  mutable std::mutex mutex_;
  Id lastId_ = 0;
  std::map<Id, Entry> entries_;
};

}  // namespace shell::plugins
