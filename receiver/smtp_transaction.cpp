/*
 * Clears what an abandoned transaction left in the session and on disk, and reports folders that
 * cannot be written. Both warnings go through the same throttled reporter.
 */
#include "receiver/smtp_transaction.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/service/throttled_warning.h"
#include "receiver/receiver_settings.h"
#include "receiver/reply_text.h"

namespace orvel::receiver {

void DeleteWorkFile(std::string_view path) {
  if (path.empty()) return;
  // With the error_code overload a failed removal does not throw; its result is ignored.
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(std::string(path)), ec);
}

void ForgetTransaction(ClientContext& ctx) {
  ctx.recipient_count = 0;
  DeleteWorkFile(ctx.reset_file);
  DropSessionFile(ctx.work.rcp, ctx.temp_rcp_path);
  // Reads the state from before the command, so a caller may change ctx.state only after this
  // call.
  if (ctx.state == kStateMail || ctx.state == kStateRcpt) ctx.number_reuse = true;
}

std::string DiskFullRefusal() {
  WarnWorkFolderNotWritable();
  return std::string(kDiskFullReply);
}

void WarnWorkFolderNotWritable() {
  common::WriteRefusedWarning().Report("Mail is refused: the work folder " + Settings().temp_folder +
                                       " cannot be written.");
}

void WarnQueueNotWritable() {
  common::WriteRefusedWarning().Report("Mail is refused: it cannot be written into the queue " +
                                       Settings().queue_folder + ".");
}

}  // namespace orvel::receiver
