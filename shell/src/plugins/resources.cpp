/*
 * Files shared resources under numeric ids, each with an owner, until they are closed singly or
 * for a whole owner. An id that belongs to another owner is answered like one that does not exist.
 * One mutex guards the entries and the last id.
 */
#include "plugins/resources.hpp"

#include <stdexcept>
#include <vector>

namespace shell::plugins {

ResourceTable::Id ResourceTable::add(std::string_view owner, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids only rise and are not reused after a close, so a stale id cannot reach a newer resource.
  if (lastId_ == kMaxId) throw std::length_error("resource ids are exhausted");
  const Id id = ++lastId_;
  entries_.emplace(id, Entry{std::string(owner), std::move(resource)});
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view owner, Id id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return it->second.resource;
}

bool ResourceTable::close(std::string_view owner, Id id) {
  std::shared_ptr<Resource> released;  // destroyed after the lock is given up
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.owner != owner) return false;
    released = std::move(it->second.resource);
    entries_.erase(it);
  }
  return true;
}

std::size_t ResourceTable::closeAll(std::string_view owner) {
  // Outlives the lock below, so destructors may call this table without deadlock.
  std::vector<std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.owner == owner) {
        released.push_back(std::move(it->second.resource));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return released.size();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace shell::plugins
