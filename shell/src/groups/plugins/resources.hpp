// Native objects that a page holds by number: an image, a menu, ... Each
// belongs to the document of the web view that created it, and only that
// web view may use or release it. They are released with the document: when
// a new document commits in the web view, when its web process ends, and
// when the web view goes away.
//
// A web view holds at most kMaxResourcesPerWebview resources, whose memory
// (as each tells it) is at most kMaxBytesPerWebview; a request that would
// pass either is refused.
//
// Groups that hand out resources derive their objects from Resource:
//
//   auto id = host.resources->add(request.webviewLabel, std::make_shared<Image>(...));
//   if (!id) return request.responder.reject(id.error());
//   if (auto image = host.resources->get<Image>(request.webviewLabel, *id)) ...
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::plugins {

class Resource {
 public:
  virtual ~Resource() = default;
  // The memory it holds that counts against its web view's budget: the
  // large, page-sized part (an image's pixels), not its bookkeeping.
  virtual std::size_t heldBytes() const { return 0; }
};

class ResourceTable {
 public:
  using Id = std::uint64_t;
  // Ids stay exact as JavaScript numbers up to here (2^53).
  static constexpr Id kMaxId = Id{1} << 53;
  // The budgets of one web view. Enough for any menu a window shows and a
  // few large images; far below what would hurt the machine.
  static constexpr std::size_t kMaxResourcesPerWebview = 16384;
  static constexpr std::size_t kMaxBytesPerWebview = std::size_t{256} << 20;

  // Each document a web view shows gets a new number; what a document asked
  // for after it was replaced is not kept.
  using Document = std::uint64_t;

  // Stores `resource` for `owner` under a new id (from 1 on, never handed
  // out twice in a process). Its id, or the page's message when it would
  // pass the owner's budget, when `document` is given and is no longer the
  // owner's current one, or when ids are used up.
  // Code that has checked the budget itself (with budgetError) may take
  // value_or(0): 0 when the table refuses it anyway.
  Result<Id> add(std::string_view owner, std::shared_ptr<Resource> resource,
                 std::optional<Document> document = std::nullopt);

  // Why `count` more resources holding `bytes` would pass `owner`'s
  // budget; nothing when they fit.
  std::optional<std::string> budgetError(std::string_view owner, std::size_t count, std::size_t bytes) const;

  // The document `owner` shows now.
  Document currentDocument(std::string_view owner) const;
  // Releases every resource of `owner` and starts its next document.
  void documentReplaced(std::string_view owner);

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
  Result<std::shared_ptr<T>> get(std::string_view owner, Id id, std::string_view what) const {
    std::shared_ptr<Resource> found = find(owner, id);
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (typed != nullptr) return typed;
    if (found != nullptr) return failure("resource " + std::to_string(id) + " is not " + std::string(what));
    return failure(notFoundMessage(id));
  }

  // Releases the resource `id` of `owner`; false (and nothing released)
  // when `owner` has no resource `id`.
  bool close(std::string_view owner, Id id);
  // Releases every resource of `owner`; how many there were.
  std::size_t closeAll(std::string_view owner);

  std::size_t size() const;
  // What `owner` holds now: its resources and their bytes.
  std::size_t count(std::string_view owner) const;
  std::size_t bytes(std::string_view owner) const;

  // The error for an id that `owner` cannot use: the same whether the id
  // was never handed out, is released, or is another web view's, so that
  // a page cannot learn about others' resources.
  static std::string notFoundMessage(Id id) { return "resource " + std::to_string(id) + " not found"; }

 private:
  struct Entry {
    std::string owner;
    std::shared_ptr<Resource> resource;
    std::size_t bytes;  // as the resource told it when it was added
  };
  // What a web view holds, kept as resources come and go.
  struct Holdings {
    std::size_t count = 0;
    std::size_t bytes = 0;
    Document document = 0;
  };
  std::shared_ptr<Resource> find(std::string_view owner, Id id) const;
  // What `owner` holds (nothing for an owner never seen); the lock is held.
  Holdings heldBy(std::string_view owner) const;
  std::optional<std::string> budgetErrorLocked(std::string_view owner, std::size_t count, std::size_t bytes) const;
  void forget(std::map<Id, Entry>::iterator entry, std::vector<std::shared_ptr<Resource>>& released);

  mutable std::mutex mutex_;
  Id lastId_ = 0;
  std::map<Id, Entry> entries_;
  std::map<std::string, Holdings, std::less<>> holdings_;
};

}  // namespace shell::plugins
