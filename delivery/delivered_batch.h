// Group commit of delivered messages: a worker delivers several claimed
// messages one after another, each mailbox copy linked in but its folder
// not yet flushed; then each folder the batch touched is flushed once, and
// only then are the batch's queue files removed. So a queue file never
// goes before the mailbox copies made from it are on disk, and a batch of
// n messages into one mailbox costs one folder flush instead of n.
//
// Removal order: the folders are flushed, then every message file of the
// batch goes, then every claim. A crash before the message files are gone
// delivers the batch again (a mailbox copy already in place is kept as it
// is); a crash after leaves claims without a message, which are dropped.
#pragma once

#include <string>
#include <vector>

#include "delivery/file_helpers.h"

namespace orvel::delivery {

// Deletes a queue file, with the trace lines of its outcome.
void DeleteTraced(const std::string& path, int type);

class DeliveredBatch {
 public:
  // Messages delivered before the batch is committed.
  static constexpr std::size_t kMessages = 32;

  explicit DeliveredBatch(int type) : type_(type) {}
  ~DeliveredBatch() { Commit(); }
  DeliveredBatch(const DeliveredBatch&) = delete;
  DeliveredBatch& operator=(const DeliveredBatch&) = delete;

  // A delivered message: its files `message` and `claim` (whose lock
  // `owner` holds) go once `folders` are flushed.
  void Add(const std::string& message, const std::string& claim, OwnerLock owner,
           std::vector<std::string> folders);
  [[nodiscard]] std::size_t size() const { return pending_.size(); }
  [[nodiscard]] bool full() const { return pending_.size() >= kMessages; }

  // Flushes the folders and removes the queue files. A message whose folder
  // could not be flushed is queued again under its envelope name instead
  // (its recipients are delivered again; a copy already in place is kept).
  void Commit();

 private:
  struct Pending {
    std::string message;
    std::string claim;
    OwnerLock owner;
    std::vector<std::string> folders;
  };
  int type_;
  std::vector<Pending> pending_;
};

// Flushes each folder of `folders` once; the folders that failed go to
// `failed` (when given). True when every flush succeeded.
bool FlushFolders(const std::vector<std::string>& folders, std::vector<std::string>* failed = nullptr);

}  // namespace orvel::delivery
