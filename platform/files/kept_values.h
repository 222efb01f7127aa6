// What a process read from files, kept under a name while those files keep
// their stamps (StampChecks), so that settings and rule files that change
// rarely are read once instead of for every message. A change made by any
// process (or by hand) is seen at the next look-up: each look-up costs one
// stat per file or folder the value came from.
//
// Bounded: once `limit` names are kept, all are dropped and kept anew.
// Thread-safe; the stats run outside the lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/files/file_stamp.h"

namespace orvel::platform {

template <class T>
class KeptValues {
 public:
  explicit KeptValues(std::size_t limit) : limit_(limit) {}

  // The value kept under `key` while its files still hold their stamps;
  // null when none is kept or it is out of date (then it is dropped).
  std::shared_ptr<const T> Find(const std::string& key) {
    std::shared_ptr<const Entry> entry;
    {
      std::lock_guard<std::mutex> hold(mu_);
      auto it = kept_.find(key);
      if (it == kept_.end()) return nullptr;
      entry = it->second;
    }
    if (entry->checks.Hold()) return std::shared_ptr<const T>(entry, &entry->value);
    std::lock_guard<std::mutex> hold(mu_);
    auto it = kept_.find(key);
    if (it != kept_.end() && it->second == entry) kept_.erase(it);
    return nullptr;
  }

  // Keeps `value` under `key` when `checks` can vouch for it; either way
  // the value is handed back for the caller's use.
  std::shared_ptr<const T> Keep(const std::string& key, StampChecks checks, T value) {
    auto entry = std::make_shared<const Entry>(Entry{std::move(checks), std::move(value)});
    if (entry->checks.keepable()) {
      std::lock_guard<std::mutex> hold(mu_);
      if (kept_.size() >= limit_) kept_.clear();
      kept_[key] = entry;
      ++keeps_;
    }
    return std::shared_ptr<const T>(entry, &entry->value);
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(mu_);
    kept_.clear();
  }

  std::size_t size() {
    std::lock_guard<std::mutex> hold(mu_);
    return kept_.size();
  }

  // How many values were read and kept so far (a look-up that finds one
  // still holding adds nothing).
  std::size_t keeps() {
    std::lock_guard<std::mutex> hold(mu_);
    return keeps_;
  }

 private:
  struct Entry {
    StampChecks checks;
    T value;
  };
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> kept_;
  std::size_t limit_;
  std::size_t keeps_ = 0;
};

}  // namespace orvel::platform
