// The verdict of the end of data on a message whose copies are made: the
// refusals in their order, the discard list, or the hand-off to the queue.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "receiver/discard_list.h"
#include "receiver/end_of_data_steps.h"
#include "receiver/queue_handoff.h"
#include "receiver/receiver_settings.h"
#include "receiver/reply_text.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLocalError = kLocalErrorReply;
constexpr std::string_view kAccepted = kMessageReceivedReply;

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The size of the message as it would be queued: the held message, the
// copy made in the queue folder, or the temp message.
bool LargerThanAllowed(const MessageWorkFiles& files, const RecipientPass& pass) {
  const std::uint64_t limit = Settings().mail_in_max_size;
  if (limit == 0) return false;
  if (!pass.held() && files.main_copy != nullptr) {
    struct stat st {};
    return ::fstat(files.main_copy->fd(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit;
  }
  std::error_code ec;
  const auto size = fs::file_size(pass.held() ? pass.approval->held_message : files.msg, ec);
  return !ec && size > limit;
}

}  // namespace

bool RefuseAfterPass(ClientContext& ctx, const MessageWorkFiles& files, const RecipientPass& pass) {
  if (pass.received > static_cast<int>(Settings().received)) {
    files.DeleteAll();
    SetReply(ctx, "554 5.4.6 too many Received: headers.\r\n");
  } else if (LargerThanAllowed(files, pass)) {
    files.DeleteAll();
    SetReply(ctx, "552 5.3.1 Requested mail action aborted: exceeded storage allocation.\r\n");
  } else if (pass.refuse) {
    files.DeleteAll();
    // A reply a check wrote itself stands.
    if (!ctx.transaction.refusal_written) {
      SetReply(ctx, "552 5.7.1 Requested mail action aborted: caught by the filter setting.\r\n");
    }
  } else if (pass.copy_failed) {
    // A work file could not be written: the client keeps the message and
    // tries again.
    files.DeleteAll();
    SetReply(ctx, std::string(kLocalError));
  } else {
    return false;
  }
  return true;
}

bool DiscardMessage(ClientContext& ctx, const MessageWorkFiles& files) {
  const ReceiverSettings& s = Settings();
  if (s.milter == 0 ||
      IsDiscardMail(std::filesystem::path(s.program_folder) / "discardmail.ini", s.discard_mail != 0,
                    ctx.client_address_text, ctx.transaction.sender) == 0) {
    return false;
  }
  // Dropped without a word: the client is told it was taken.
  files.DeleteAll();
  SetReply(ctx, std::string(kAccepted));
  ctx.accepted = true;
  return true;
}

int QueueMessage(ClientContext& ctx, const MessageWorkFiles& files, const RecipientPass& pass) {
  std::vector<QueueEntry> entries;
  if (pass.ordinary.empty() && files.pieces.size() > 1) {
    // Only the pieces go to the queue.
    Remove(files.msg);
    Remove(files.rcp);
    Remove(files.main_tmp);
  } else {
    QueueEntry main{files.msg, files.rcp, common::MessageName(ctx.msg_number)};
    main.message = files.main_copy.get();
    main.rcp_fd = files.kept_rcp;
    entries.push_back(std::move(main));
  }
  for (const ListPiece& p : files.pieces) entries.push_back({p.tmp, p.rcp, p.queue_name});
  if (HandOffToQueue(ReceiverHandoffConfig(), entries) != HandoffResult::kQueued) {
    WarnQueueNotWritable();
    files.DeleteAll();
    SetReply(ctx, std::string(kLocalError));
    return 0;
  }
  SetReply(ctx, std::string(kAccepted));
  ctx.accepted = true;
  WriteInlog(ctx, pass.queued);
  return 1;
}

}  // namespace orvel::receiver
