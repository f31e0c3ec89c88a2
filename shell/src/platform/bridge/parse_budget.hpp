// The memory that requests' arguments may take once parsed, shared by
// every web view of the application: a request takes its share before its
// arguments are parsed and gives it back once they are freed. Workers take
// and give back at once, so it is counted atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace shell::bridge {

class ParseBudget {
 public:
  explicit ParseBudget(std::size_t limit) : limit_(limit) {}
  ParseBudget(const ParseBudget&) = delete;
  ParseBudget& operator=(const ParseBudget&) = delete;

  // Takes `bytes` of the budget; false, taking nothing, when they do not fit.
  bool take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void giveBack(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// A share of a budget, given back when the last holder lets go of it.
class ParseShare {
 public:
  ParseShare(ParseBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
  ParseShare(const ParseShare&) = delete;
  ParseShare& operator=(const ParseShare&) = delete;
  ~ParseShare() { budget_.giveBack(bytes_); }
  std::size_t bytes() const { return bytes_; }

 private:
  ParseBudget& budget_;
  const std::size_t bytes_;
};

// A share of `budget` for `bytes`, or none when they do not fit.
inline std::shared_ptr<ParseShare> takeShare(ParseBudget& budget, std::size_t bytes) {
  if (!budget.take(bytes)) return nullptr;
  return std::make_shared<ParseShare>(budget, bytes);
}

}  // namespace shell::bridge
