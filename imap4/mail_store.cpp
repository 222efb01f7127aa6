/*
 * Finds a user's mailbox folder, reads the password kept in it, and sets up the session's mailbox
 * and shared area. The password lookup and the opening of the mailbox both go through
 * GetImapBaseDirectory, so the same name check and local address decide the folder for both.
 * ReadSharedFile needs ctx.mailbox_root, which OpenMailboxRoot sets, and so has to come after it.
 */
#include "imap4/mail_store.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/accounts/accounts.h"
#include "common/accounts/password_file.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_markers.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_settings.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Opening the iterator is the whole test: an empty folder passes, while a missing or unreadable
// one, or a plain file, sets the error code.
bool Listable(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec;
}

// The folder `candidate` names, when it lies at or below `root` (both with
// their links resolved); empty otherwise.
std::string SharedFolderBelow(const std::string& root, const std::string& candidate) {
  if (root.empty() || candidate.empty()) return {};
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return {};
  fs::path wanted(candidate);
  // A relative name counts from SharedRoot; without this it would be resolved against the
  // process's working directory.
  if (wanted.is_relative()) wanted = fs::path(root) / wanted;
  const fs::path resolved = fs::weakly_canonical(wanted, ec);
  if (ec) return {};
  // Compares whole path components. With base "/srv/shared", "/srv/shared/team" gives "team" and
  // the base itself gives ".", both accepted. "/srv/shared2" gives "../shared2" and is refused,
  // though a plain prefix test would let it through.
  const fs::path relative = resolved.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return {};
  std::string folder = resolved.string();
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

}  // namespace

int GetImapBaseDirectory(std::string_view user, std::string_view local_ip, std::string& folder) {
  folder.clear();
  const Imap4Settings& s = Settings();
  if (!common::IsAcceptableClientUser(user, s.domain_names_are_local)) return 0;
  return common::GetBaseDirectory(s.mailbox, user, local_ip, folder);
}

int GetPasswordFile(const ClientContext& ctx, std::string_view user, std::string& password) {
  std::string root;
  std::string stored;
  if (GetImapBaseDirectory(user, ctx.local_address_text, root) != 0) {
    const std::string& name = Settings().mailbox.password_file;
    common::DebugPrint("Authentication file name = %s\n", common::MailboxFile(root, name).c_str());
    if (common::ReadMailboxPassword(root, name, stored)) {
      common::DebugPrint(" -> found Authentication file name (mailbox)\n");
      password = std::move(stored);
      return 1;
    }
  }
  return Settings().simple_auth != 0 ? 1 : 0;
}

void ReadSharedFile(ClientContext& ctx) {
  common::SharedFolderFile shared;
  if (ctx.mailbox_root.empty() || !common::ReadSharedFolderFile(ctx.mailbox_root, shared)) return;
  // Both fields are reset before the folder is checked, so a refused one leaves neither a shared
  // root nor the right to write.
  ctx.shared_root.clear();
  ctx.shared_writable = false;
  ctx.shared_root = SharedFolderBelow(Settings().shared_root, shared.folder);
  if (ctx.shared_root.empty()) {
    Imap4Trace(ctx.tag, "$Shared names no folder below SharedRoot: no shared area.");
    return;
  }
  ctx.shared_writable = shared.writable;
}

bool OpenMailboxRoot(ClientContext& ctx) {
  const Imap4Settings& s = Settings();
  std::string root;
  if (!GetImapBaseDirectory(ctx.user, ctx.local_address_text, root)) return false;
  std::error_code ec;
  // Makes one level only, so the parent must exist. The error is not looked at here, because the
  // loop below tests INBOX itself.
  if (s.auto_create_folder != 0) fs::create_directory(root, ec);
  const fs::path inbox = platform::PathNoCase(root, kInboxFolder);
  // A folder that the make or the listing misses at first (a share that is
  // slow to answer) gets a few more tries; the service's stop ends them.
  constexpr int kPausesMs[] = {0, 300, 600, 900, 1200};
  // Five tries, the first without a pause; the pauses add up to at most 3000 ms.
  for (const int pause : kPausesMs) {
    if (pause > 0 && common::SleepUnlessStopped(std::chrono::milliseconds(pause))) break;
    // Repeated on each try, as it does nothing to a folder that already exists. The listing, not
    // this result, ends the loop.
    fs::create_directory(inbox, ec);
    if (Listable(inbox)) break;
  }
  // The session is changed only from here on, so a user without a root leaves ctx as it was.
  ctx.mailbox_root = root;
  ctx.selected_folder = root;
  return true;
}

}  // namespace orvel::imap4
