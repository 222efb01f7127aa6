// The mailbox steps of a session: the lock of the user's POP3 folder, the
// shared drop's move into INBOX, the listing after a login, and the
// password file.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/accounts/password_file.h"
#include "common/mailbox/inbox_merge.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/client_text.h"
#include "common/service/service_state.h"
#include "common/service/throttled_warning.h"
#include "pop3/mailbox_path.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

constexpr int kLockAttempts = 3;
constexpr std::chrono::seconds kLockPause{5};

// Sleeps, ending early when the service stops.
void Pause(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until && !common::ServiceStopping()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TraceFn SessionTrace(const ClientContext& ctx) {
  const std::uint32_t tag = ctx.tag;
  return [tag](std::string_view text) { Pop3Trace(tag, text); };
}

}  // namespace

platform::LockResult LockMailDirectory(ClientContext& ctx, bool wait) {
  const Pop3Settings& s = Settings();
  std::string folder;
  if (!GetPop3BaseDirectory(ctx.user, ctx.local_address_text, folder)) {
    return platform::LockResult::kError;
  }
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  const auto trace = [&ctx](std::string_view text) { Pop3Trace(ctx.tag, text); };

  if (s.pass_overlap_check != 0) {
    Pop3Trace(ctx.tag, "LockMailDirectory = " + ctx.user + ", " + ctx.local_address_text +
                           ", GetBaseDirectory() Skip");
    // Sessions take no lock here, but the move into a shared INBOX still
    // runs only under the folder's lock, held for the move alone.
    common::MailboxLock brief;
    if (brief.TryTake(folder, s.timeout, trace)) {
      common::MoveShareInbox(folder, s.mail_extension, SessionTrace(ctx));
    }
    return platform::LockResult::kBusy;
  }

  // Another session's lock may go within the attempts; a lock file that
  // cannot be made at all will not, so that ends the wait at once.
  const int attempts = wait ? kLockAttempts : 1;
  platform::LockResult result = platform::LockResult::kBusy;
  for (int i = 0; i < attempts; ++i) {
    result = ctx.lock.Take(folder, s.timeout, trace);
    if (result != platform::LockResult::kBusy) break;
    if (wait) Pause(kLockPause);
  }
  if (result == platform::LockResult::kError) {
    const int error = errno;
    common::WriteRefusedWarning().Report("POP3 login refused: the mailbox folder " + folder +
                                         " cannot be written (" + std::strerror(error) + ").");
  }
  if (ctx.lock.held()) common::MoveShareInbox(folder, s.mail_extension, SessionTrace(ctx));
  Pop3Trace(ctx.tag, "LockMailDirectory Stats = " + ctx.user + ", " + ctx.local_address_text + ", [" +
                         (ctx.lock.held() ? "1" : "0") + "]");
  return result;
}

void RefreshMailLock(ClientContext& ctx) {
  if (!ctx.lock.held()) return;
  const Pop3Settings& s = Settings();
  const auto trace = [&ctx](std::string_view text) { Pop3Trace(ctx.tag, text); };
  if (ctx.lock.Refresh(s.timeout, trace)) {
    common::MoveShareInbox(ctx.lock.folder().string(), s.mail_extension, SessionTrace(ctx));
  }
}

bool CompleteLogin(ClientContext& ctx) {
  const Pop3Settings& s = Settings();
  Pop3Trace(ctx.tag, "LockMailDirectory(" + ctx.user + ", " + ctx.local_address_text + ")");
  const platform::LockResult lock = LockMailDirectory(ctx, true);
  bool logged_in = false;
  if (lock == platform::LockResult::kError) {
    ctx.reply = "-ERR " + common::EscapeForReply(ctx.user) + "'s mailbox folder cannot be written.\r\n";
  } else if (lock == platform::LockResult::kAcquired || s.pass_overlap_check != 0) {
    Pop3Trace(ctx.tag, "ReadMailDirectory(" + ctx.user + ", " + ctx.local_address_text + ")");
    std::string folder;
    if (GetPop3BaseDirectory(ctx.user, ctx.local_address_text, folder)) {
      ctx.directory = ReadMailDirectory(folder, s.mail_extension, s.sort_msg_list != 0, SessionTrace(ctx));
    }
    const int count = ctx.directory ? ctx.directory->count() : 0;
    const std::uint64_t octets = ctx.directory ? ctx.directory->octets_at_open : 0;
    ctx.reply = "+OK " + common::EscapeForReply(ctx.user) + "'s mailbox has " + std::to_string(count) +
                " message(s) (" + std::to_string(octets) + " octets)\r\n";
    logged_in = true;
  } else {
    ctx.reply = "-ERR " + common::EscapeForReply(ctx.user) + "'s logon overlap.\r\n";
  }
  Pop3Trace(ctx.tag,
            "ReadMailDirectory(" + ctx.user + ", " + ctx.local_address_text + ")/[" + ctx.reply + "]");
  // A login without its mailbox is no login: the client may try again.
  ctx.state = logged_in ? kStateTransaction : kStateAuthorization;
  return logged_in;
}

bool GetPasswordFile(ClientContext& ctx, std::string_view user, std::string& password) {
  password.clear();
  std::string folder;
  if (!GetPop3BaseDirectory(user, ctx.local_address_text, folder)) return false;
  Pop3Trace(ctx.tag,
            "GetPasswordFile = " + common::MailboxFile(folder, Settings().mailbox.password_file).string());
  return common::ReadMailboxPassword(folder, Settings().mailbox.password_file, password);
}

}  // namespace orvel::pop3
