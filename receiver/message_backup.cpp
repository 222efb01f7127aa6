// MailBackup: the received message and its envelope are copied in the temp
// folder before any check can change them, and the copies are moved to
// MailBackupDir once the verdict is made. A refused message takes its
// copies with it (MessageWorkFiles::DeleteAll), so only accepted mail is
// kept.
#include <filesystem>
#include <string>
#include <system_error>

#include "common/spool/spool_names.h"
#include "receiver/end_of_data_steps.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

bool BackupWanted() { return Settings().mail_backup != 0; }

// A copy that never replaces an existing file.
bool CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::none, ec);
}

// Moves a copy to its backup name; across file systems by a copy that
// never replaces a backup already there.
void MoveBackup(const fs::path& copy, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(copy, ec)) return;
  fs::rename(copy, target, ec);
  if (ec && CopyNoReplace(copy, target)) fs::remove(copy, ec);
}

}  // namespace

void KeepBackupCopies(const MessageWorkFiles& files) {
  if (!BackupWanted()) return;
  CopyNoReplace(files.msg, files.backup_msg);
  CopyNoReplace(files.rcp, files.backup_rcp);
}

void MoveBackupCopies(const ClientContext& ctx, const MessageWorkFiles& files) {
  if (!BackupWanted()) return;
  const ReceiverSettings& s = Settings();
  // A folder that is not absolute lies in the program folder.
  std::string folder = s.mail_backup_dir;
  if (folder.empty() || folder[0] != '/') folder = s.program_folder + folder;
  const std::string name = folder + common::MessageNumberText(ctx.msg_number);
  MoveBackup(files.backup_msg, name + "." + s.mail_backup_extension);
  MoveBackup(files.backup_rcp, common::EnvelopeFileName(name));
}

}  // namespace orvel::receiver
