#include "delivery/local_delivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/use_time.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/service/throttled_warning.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/auto_forward.h"
#include "delivery/auto_reply.h"
#include "delivery/delivery_log.h"
#include "delivery/mailbox_control.h"
#include "delivery/mailbox_copy.h"
#include "delivery/recipient_resolution.h"
#include "delivery/retry_walk.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/unique_fd.h"
#include "platform/lock/file_lock.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUseTimeLine = 255;

std::mutex g_list_mutex;
ListDistribution g_list_distribution;

ListDistribution CurrentListDistribution() {
  std::lock_guard<std::mutex> guard(g_list_mutex);
  return g_list_distribution;
}

common::MailboxSettings MailboxSettingsOfAgent() {
  common::MailboxSettings m = Settings().mailbox;
  m.bare_user_takes_first_local_domain = true;
  m.get_user_home = [](std::string_view user, std::string_view domain, std::string& home) {
    return common::GetUserHome(AgentAccounts(), user, domain, home);
  };
  return m;
}

// Everything SendLocalMail may change and puts back before it returns.
class SavedRecord {
 public:
  explicit SavedRecord(RcpInfo& rcp)
      : rcp_(rcp),
        from_(rcp.mFrom),
        to_(rcp.mTo),
        msg_(rcp.mMSG),
        suffix_(rcp.mSuffix),
        stream_(rcp.mRcpStream),
        read_result_(rcp.mReadResult) {}
  ~SavedRecord() {
    rcp_.mFrom = from_;
    rcp_.mTo = to_;
    rcp_.mMSG = msg_;
    rcp_.mSuffix = suffix_;
    rcp_.mRcpStream = stream_;
    rcp_.mReadResult = read_result_;
  }
  SavedRecord(const SavedRecord&) = delete;
  SavedRecord& operator=(const SavedRecord&) = delete;

 private:
  RcpInfo& rcp_;
  std::string from_, to_, msg_, suffix_;
  EnvelopeReader* stream_;
  bool read_result_;
};

// Holds the mailbox's NOREPLY.TXT locked while a reply is decided, sent and
// recorded, so that two workers delivering mail of one sender at the same
// time answer it once. The lock is an open-file-description lock on the
// file itself (never reached through a link); a stop ends the wait.
class NoReplyLock {
 public:
  explicit NoReplyLock(const fs::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666)) {
    if (!fd_.valid()) return;
    // One try even while stopping, then a wait that the stop ends.
    platform::LockWait once;
    once.timeout = std::chrono::milliseconds(0);
    if (platform::LockOpenFileWait(fd_.get(), once) != platform::LockResult::kBusy) return;
    platform::LockWait wait;
    wait.stop = StopFlag();
    platform::LockOpenFileWait(fd_.get(), wait);
  }

 private:
  platform::UniqueFd fd_;
};

// The copy into the mailbox. With `make_folder` (AutoCreateInboxDir) a
// missing folder chain is made and the copy tried once more: the folder is
// looked at only when the copy did not go in, not before every message.
LocalOutcome CopyIntoMailbox(RcpInfo& rcp, const std::string& folder, const std::string& file_name,
                             bool make_folder = false) {
  const AgentSettings& s = Settings();
  MailboxCopyOptions options;
  options.xuidl = s.xuidl != 0;
  options.scramble = s.inbox_data != 0;
  options.flush_folder = !rcp.mDeferFolderFlush;
  if (rcp.mMSG == rcp.mMsgOpened) options.source_fd = rcp.mMsgFd;
  std::string why;
  MailboxCopyResult result = WriteMailboxCopy(rcp.mMSG, folder, file_name, options, &why);
  if (result == MailboxCopyResult::kFailed && make_folder && !MailboxFolderUsable(folder)) {
    CreateMailboxFolders(folder);
    result = WriteMailboxCopy(rcp.mMSG, folder, file_name, options, &why);
  }
  if (result == MailboxCopyResult::kFailed) {
    rcp.mAnswer = "451 " + why + "\r\n";
    VerboseTrace("CopyFile(%s, %s%s) failed: %s\n", rcp.mMSG.c_str(), folder.c_str(), file_name.c_str(),
                 why.c_str());
    SenderTrace("[%s]:SendLocalMail:copy failed: %s\n", rcp.mQueueId.c_str(), why.c_str());
    // A full mailbox disk defers every message for it: the operator hears
    // of it once an interval.
    common::WriteRefusedWarning().Report("Delivery is deferred: no copy can be written into " + folder +
                                         " (" + why + ").");
    return LocalOutcome::kTemporary;
  }
  VerboseTrace("CopyFile(%s, %s%s)\n", rcp.mMSG.c_str(), folder.c_str(), file_name.c_str());
  if (result == MailboxCopyResult::kWritten && rcp.mDeferFolderFlush) rcp.mUnflushedFolders.push_back(folder);
  return LocalOutcome::kDone;
}

LocalOutcome DeliverToList(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                           const std::string& list, int index) {
  VerboseTrace("This account mailing list\n");
  const ListDistribution distribute = CurrentListDistribution();
  if (!distribute) {
    // Without the distribution the message stays for a later pass.
    rcp.mAnswer = "451 mailing-list distribution is not available\r\n";
    return LocalOutcome::kTemporary;
  }
  SavedRecord saved(rcp);
  bool reported = true;
  const int result = distribute(rcp, list, index);
  if (result < 0) {
    if (rcp.mAnswer.empty()) rcp.mAnswer = "451 the list message could not be distributed now\r\n";
    return LocalOutcome::kTemporary;
  }
  if (result == 0) {
    rcp.mAnswer =
        "It wasn't possible to deliver to the list user(It wasn't possible to have taken out a list).\n";
    rcp.mSuffix.clear();
    reported = Steps().report->ReturnMail(name_servers, rcp, index, ReportReason::kUndeliverable);
    faillog(rcp);
  }
  SenderTrace2("[%s] SendLocalMail() bThreadLists = %d\n", rcp.mQueueId.c_str(), Agent().thread_lists.load());
  Agent().thread_lists = 1;
  RetryStart(name_servers, queue_folder, "lists", 0);
  Agent().thread_lists = 0;
  // A refusal nobody could be told about is tried again later.
  return reported ? LocalOutcome::kDone : LocalOutcome::kTemporary;
}

// The control path: module, forward or reply, then the copy unless the
// control file discards it.
LocalOutcome DeliverWithControl(const std::string& name_servers, const std::string& queue_folder,
                                RcpInfo& rcp, MailboxControl& mc, const std::string& folder,
                                const std::string& file_name, int index) {
  // A copy that cannot be made now is found out before any action runs,
  // so a later attempt does not repeat them.
  if (mc.deliver && !MailboxFolderUsable(folder)) {
    rcp.mAnswer = "451 mailbox folder " + folder + " is not usable\r\n";
    return LocalOutcome::kTemporary;
  }
  SavedRecord saved(rcp);
  // Forwards and reports must not read on in the envelope.
  rcp.mRcpStream = nullptr;
  rcp.mReadResult = false;

  if (mc.autoprocess) CallMessageProc(mc, folder, rcp.mMSG);
  const std::string message = rcp.mMSG;
  bool kept = true;

  if (mc.state == ControlState::kForward) {
    std::string reduced;
    if (mc.datadiscard) {
      // Beside the message, named like it with a tag of its own.
      reduced = common::MessageFileName(message.substr(0, message.find_last_of('.')) +
                                        common::NameTag('C', index, 8));
      if (CutMessageData(mc, message, reduced)) rcp.mMSG = reduced;
    }
    const std::string_view to(mc.forwardto);
    const bool usable = !to.empty() && to.front() != ' ' &&
                        !(to.size() >= 2 && static_cast<unsigned char>(to[0]) == 0x81 &&
                          static_cast<unsigned char>(to[1]) == 0x40);
    if (usable && QueryPermitFrom(rcp.mFrom, common::MailboxFile(folder, "permitfrom.txt")))
      kept = AutoTransfar(name_servers, queue_folder, rcp, mc, folder, index);
    if (!reduced.empty()) {
      rcp.mMSG = message;
      std::error_code ec;
      fs::remove(reduced, ec);
    }
  } else if (mc.state == ControlState::kReply && MayAutoReply(rcp)) {
    const std::string mailbox_address = rcp.mTo;
    const std::string sender = rcp.mFrom;
    std::unique_ptr<NoReplyLock> once;
    if (mc.copyreplies) once = std::make_unique<NoReplyLock>(common::MailboxFile(folder, "NOREPLY.TXT"));
    const bool no_reply = IsNoReplySender(rcp, common::MailboxFile(folder, "NOREPLY.TXT")) != 0;
    if (CheckYesReply(rcp, common::MailboxFile(folder, "YESREPLY.TXT"),
                      common::MailboxFile(folder, "KEY.TXT"))) {
      if (!no_reply) {
        // The failure notice goes out with the postmaster as its sender.
        std::string postmaster = Settings().post_master;
        if (postmaster.find('@') == std::string::npos) postmaster += "@" + rcp.mDomain;
        rcp.mTo = postmaster;
        AutoReply(queue_folder, rcp, mc, common::MailboxFile(folder, "AUTOFAIL.TXT"), false, index);
        if (!mc.recordforward.empty())
          AutoReply(queue_folder, rcp, mc, common::MailboxFile(folder, "RPLYFAIL.TXT"), true, index);
      }
    } else {
      if (mc.recordreplies)
        AppendReplyRecord(sender, common::MailboxFile(folder, "REPLIED.TXT"), mc.recorddate != 0);
      if (!no_reply) {
        AutoReply(queue_folder, rcp, mc, common::MailboxFile(folder, "AUTORPLY.TXT"), false, index);
        rcp.mTo = mailbox_address;
        if (!mc.recordforward.empty())
          AutoReply(queue_folder, rcp, mc, common::MailboxFile(folder, "RPLYUSER.TXT"), true, index);
      }
      // Each sender is answered once.
      if (mc.copyreplies) AppendReplyRecord(sender, common::MailboxFile(folder, "NOREPLY.TXT"), false);
    }
  }

  rcp.mMSG = message;
  LocalOutcome outcome = LocalOutcome::kDone;
  if (mc.deliver) outcome = CopyIntoMailbox(rcp, folder, file_name);
  if (!kept && outcome == LocalOutcome::kDone) {
    rcp.mAnswer = "451 a forward could not be kept for a later attempt\r\n";
    outcome = LocalOutcome::kTemporary;
  }
  return outcome;
}

// Evaluates time lines from the reader's position: the first line that
// allows the moment gives 1; the end or a line without a comma ends them.
int TimeLinesAllow(const std::vector<std::string>& lines, std::size_t from, const std::tm& now) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find(',') == std::string::npos) break;
    if (common::UseTimeLineAllows(lines[i], now)) return 1;
  }
  return 0;
}

bool ReadLines(const fs::path& path, std::vector<std::string>& lines) {
  lines.clear();
  common::LinePieceReader reader(path);
  if (!reader.is_open()) return false;
  std::string piece;
  while (reader.Next(kUseTimeLine, piece)) lines.emplace_back(common::CutAtLineEnd(piece));
  return true;
}

class LocalDelivery final : public LocalDeliveryStep {
 public:
  int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list,
                     int& no_reply) override {
    return delivery::CheckToAddress(from, to, answer, is_list, &no_reply);
  }
  int IsMailingList(std::string_view address) override { return IsList(address); }
  int CheckUseTime(const std::string& from, const std::string& to, const std::string& server) override {
    return delivery::CheckUseTime(from, to, server);
  }
  LocalOutcome SendLocalMail(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                             const std::string& envelope_name, int index) override {
    return delivery::SendLocalMail(name_servers, queue_folder, rcp, envelope_name, index);
  }
};

}  // namespace

void SetListDistribution(ListDistribution distribution) {
  std::lock_guard<std::mutex> guard(g_list_mutex);
  g_list_distribution = std::move(distribution);
}

LocalOutcome SendLocalMail(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                           const std::string& envelope_name, int index) {
  SenderTrace("[%s]:SendLocalMail:domain=%s\n", rcp.mQueueId.c_str(), rcp.mTo.c_str());

  std::string list = rcp.mTo;
  if (GetListName(list)) return DeliverToList(name_servers, queue_folder, rcp, list, index);

  VerboseTrace("This account local user\n");
  const common::MailboxSettings mailbox = MailboxSettingsOfAgent();
  std::string folder;
  if (!common::GetMailBoxFolder(mailbox, rcp.mTo, folder)) {
    rcp.mAnswer = "451 no mailbox folder for " + rcp.mTo + "\r\n";
    return LocalOutcome::kTemporary;
  }
  const std::string file_name = MailboxFileName(envelope_name);

  // The control file is kept until it changes (found whatever its case).
  MailboxControl mc;
  if (ReadMailboxControl(mc, std::filesystem::path(folder) / common::kControlName))
    return DeliverWithControl(name_servers, queue_folder, rcp, mc, folder, file_name, index);

  return CopyIntoMailbox(rcp, folder, file_name, Settings().auto_create_inbox_dir != 0);
}

int CheckUseTimeAt(const std::string& from, const std::string& to, const std::string& server,
                   const std::tm& now) {
  const AgentSettings& s = Settings();
  std::vector<std::string> lines;
  if (s.use_time_file_enabled == 2) {
    std::string folder;
    if (common::GetMailBoxFolder(MailboxSettingsOfAgent(), from, folder) &&
        ReadLines(common::MailboxFile(folder, s.use_time_file), lines))
      return TimeLinesAllow(lines, 0, now);
  }
  if (!ReadLines(common::MailboxFile(s.program_folder, s.use_time_file), lines)) return 1;
  if (!lines.empty() && lines.front().find(',') != std::string::npos) return TimeLinesAllow(lines, 0, now);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string_view name = std::string_view(lines[i]).substr(1);
    name = name.substr(0, name.find_first_of(" ]\t\r\n"));
    const std::string_view subject = name.find('@') != std::string_view::npos ? to : server;
    if (common::MatchWildcard(name, subject)) return TimeLinesAllow(lines, i + 1, now);
  }
  return 1;
}

int CheckUseTime(const std::string& from, const std::string& to, const std::string& server) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CheckUseTimeAt(from, to, server, local);
}

std::shared_ptr<LocalDeliveryStep> MakeLocalDeliveryStep() { return std::make_shared<LocalDelivery>(); }

}  // namespace orvel::delivery
