/*
 * Puts a new flag set into a message's file name by renaming the file, then its twin if there is
 * one. The caller's name changes only once the message itself has moved.
 */
#include "imap4/message_rename.h"

#include <filesystem>
#include <system_error>

#include "common/mailbox/message_file_name.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_flags.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

bool RenameWithFlags(ClientContext& ctx, std::string& name, unsigned flags) {
  const std::string target = NameWithFlags(name, flags);
  if (target == name) return true;
  const fs::path folder = ctx.selected_folder;
  Imap4Trace(ctx.tag, "MoveFile(" + name + " -> " + target + ")");
  if (!platform::RenameNoReplace(folder / name, folder / target)) return false;
  if (Settings().ignore_rcp == 0) {
    const std::string twin = common::TwinName(name);
    if (!twin.empty()) {
      if (const auto found = platform::FindEntryNoCase(folder, twin, platform::EntryKind::kFiles)) {
        std::error_code ec;
        // The twin's error is dropped: the message already bears its new name by now, so the
        // caller must still be told of success.
        fs::rename(folder / *found, folder / common::TwinName(target), ec);
      }
    }
  }
  name = target;
  return true;
}

}  // namespace orvel::imap4
