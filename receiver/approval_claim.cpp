/*
 * Moves a held message between its held and claimed names, with a file lock as proof that the
 * claimer is alive. ClaimHeldMessage renames first and locks second; SettleClaim ends the claim
 * either way, and recovery takes over claims whose lock is free and settles them as not done.
 */
#include "receiver/approval_claim.h"

#include <cerrno>
#include <system_error>

#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClaimedPattern = "*.MS#";

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

ApprovalClaim::~ApprovalClaim() { SettleClaim(*this, /*done=*/false); }

ClaimResult ClaimHeldMessage(const HeldFiles& files, std::shared_ptr<ApprovalClaim>& claim) {
  if (!platform::RenameNoReplace(files.message, files.claimed)) {
    return errno == ENOENT ? ClaimResult::kMissing : ClaimResult::kFailed;
  }
  auto held = std::make_shared<ApprovalClaim>();
  held->files = files;
  // On failure `held` is destroyed without a lock, so its destructor's SettleClaim returns at once
  // and leaves the other owner's file alone.
  if (platform::TryLockFile(files.claimed, held->lock) != platform::LockResult::kAcquired) {
    // Someone recovering claims took it at this very moment: it is theirs.
    return ClaimResult::kFailed;
  }
  claim = std::move(held);
  return ClaimResult::kClaimed;
}

void SettleClaim(ApprovalClaim& claim, bool done) {
  if (!claim.lock.held()) return;
  if (done) {
    Remove(claim.files.envelope);
    claim.lock.DeleteAndRelease();
    return;
  }
  // The name goes back while the lock is still held, so recovery cannot take the claimed file in
  // between.
  platform::RenameNoReplace(claim.files.claimed, claim.files.message);
  claim.lock.Release();
}

void RecoverApprovalClaims(const fs::path& approval_folder) {
  for (const std::string& name :
       platform::ListMatching(approval_folder, kClaimedPattern, platform::EntryKind::kFiles)) {
    ApprovalClaim claim;
    claim.files = HeldFilesOf(approval_folder, common::SpoolBaseName(name));
    if (platform::TryLockFile(claim.files.claimed, claim.lock) == platform::LockResult::kAcquired) {
      SettleClaim(claim, /*done=*/false);
    }
  }
}

}  // namespace orvel::receiver
