// Claims on held messages. An approval or a rejection first renames the
// held message to its claimed name: of two commands for the same message
// only one rename succeeds, so a message is released or discarded once.
// The claimer keeps a lock on the claimed file; when its command's result
// is queued the claimed pair is removed, otherwise it is given back to the
// approval folder. A claim whose owner died (its lock can be taken) is
// given back when the receiver starts: a release may then happen twice,
// but a held message is never lost.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/lock/file_lock.h"
#include "receiver/approval_identifier.h"
#include "receiver/message_checks.h"

namespace orvel::receiver {

struct ApprovalClaim {
  HeldFiles files;
  platform::FileLock lock;  // on the claimed message
  // A claim left unsettled is given back.
  ~ApprovalClaim();
};

enum class ClaimResult {
  kClaimed,  // `claim` holds the pair
  kMissing,  // the message is not held (any more)
  kFailed,   // it is held, but could not be claimed
};

ClaimResult ClaimHeldMessage(const HeldFiles& files, std::shared_ptr<ApprovalClaim>& claim);

// Removes the claimed pair (`done`), or gives the message back its held
// name.
void SettleClaim(ApprovalClaim& claim, bool done);

// Gives back every claim of the approval folder whose owner is gone.
void RecoverApprovalClaims(const std::filesystem::path& approval_folder);

}  // namespace orvel::receiver
