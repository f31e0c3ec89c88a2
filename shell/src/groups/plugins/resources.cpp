/*
 * Keeps shared native objects in one map by id, and beside it a running tally per owner of count,
 * bytes and document number. Adding checks document, budget and id supply before it changes either
 * map; releasing goes through forget, which updates both. One mutex guards all of it and is not
 * recursive, so public methods lock it and the private helpers they share, except find, rely on
 * the caller's lock.
 */
#include "plugins/resources.hpp"

namespace shell::plugins {

ResourceTable::Holdings ResourceTable::heldBy(std::string_view owner) const {
  auto it = holdings_.find(owner);
  return it != holdings_.end() ? it->second : Holdings{};
}

std::optional<std::string> ResourceTable::budgetErrorLocked(std::string_view owner, std::size_t count,
                                                            std::size_t bytes) const {
  const Holdings held = heldBy(owner);
  // Subtracting from the limit avoids overflow for a huge `count`, and cannot wrap because add
  // never lets a tally pass the limit. With 16380 held, 4 more fit and 5 are refused.
  if (count > kMaxResourcesPerWebview - held.count)
    return "too many resources: a web view holds at most " + std::to_string(kMaxResourcesPerWebview) +
           " at a time (it holds " + std::to_string(held.count) + ")";
  if (bytes > kMaxBytesPerWebview - held.bytes)
    return "not enough memory left for resources: a web view's resources may hold " +
           std::to_string(kMaxBytesPerWebview) + " bytes, and this one's hold " + std::to_string(held.bytes);
  return std::nullopt;
}

// The answer can be outdated once the lock is released, so add checks again.
std::optional<std::string> ResourceTable::budgetError(std::string_view owner, std::size_t count,
                                                      std::size_t bytes) const {
  std::lock_guard lock(mutex_);
  return budgetErrorLocked(owner, count, bytes);
}

Result<ResourceTable::Id> ResourceTable::add(std::string_view owner, std::shared_ptr<Resource> resource,
                                             std::optional<Document> document) {
  // Asked once and stored in the entry, so that forget subtracts exactly what was added here.
  const std::size_t bytes = resource->heldBytes();
  std::lock_guard lock(mutex_);
  // An owner never seen counts as document 0. A request begun under document 3 is refused once the
  // number is 4.
  if (document && *document != heldBy(owner).document) return failure("the document that asked for it is gone");
  if (auto refused = budgetErrorLocked(owner, 1, bytes)) return failure(std::move(*refused));
  if (lastId_ == kMaxId) return failure("resource ids are used up");
  const Id id = ++lastId_;
  entries_.emplace(id, Entry{std::string(owner), std::move(resource), bytes});
  auto [held, made] = holdings_.try_emplace(std::string(owner));
  held->second.count += 1;
  held->second.bytes += bytes;
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view owner, Id id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return it->second.resource;
}

// The caller holds the lock. The tally exists because add made it and nothing erases tallies.
void ResourceTable::forget(std::map<Id, Entry>::iterator entry, std::vector<std::shared_ptr<Resource>>& released) {
  Holdings& held = holdings_.find(entry->second.owner)->second;
  held.count -= 1;
  held.bytes -= entry->second.bytes;
  released.push_back(std::move(entry->second.resource));
  entries_.erase(entry);
}

bool ResourceTable::close(std::string_view owner, Id id) {
  std::vector<std::shared_ptr<Resource>> released;  // destroyed after the lock is given up
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.owner != owner) return false;
  forget(it, released);
  return true;
}

std::size_t ResourceTable::closeAll(std::string_view owner) {
  std::vector<std::shared_ptr<Resource>> released;  // declared first: destroyed after the lock is given up
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken first because forget erases `it`, which invalidates that iterator alone.
    auto next = std::next(it);
    if (it->second.owner == owner) forget(it, released);
    it = next;
  }
  return released.size();
}

ResourceTable::Document ResourceTable::currentDocument(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  return heldBy(owner).document;
}

void ResourceTable::documentReplaced(std::string_view owner) {
  // Must come before the lock below, since closeAll locks the same mutex.
  closeAll(owner);
  std::lock_guard lock(mutex_);
  // Creates the tally for an owner that has added nothing, taking its document from 0 to 1.
  holdings_.try_emplace(std::string(owner)).first->second.document += 1;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ResourceTable::count(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  return heldBy(owner).count;
}

std::size_t ResourceTable::bytes(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  return heldBy(owner).bytes;
}

}  // namespace shell::plugins
