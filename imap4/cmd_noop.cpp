// NOOP, which reports what changed in the selected folder and also ends a session that has sent nothing but
// NOOP for IDLETimeout seconds.
#include <ctime>

#include "common/service/service_state.h"
#include "imap4/folder_poll.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"

namespace orvel::imap4 {

namespace {

void PrintClock(const char* label, std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  common::DebugPrint("%s: %02d:%02d:%02d\n", label, local.tm_hour, local.tm_min, local.tm_sec);
}

// What changed in the selected folder since the session last looked: mail
// merged into INBOX, messages added or removed by other sessions.
void ReportFolderChanges(ClientContext& ctx) {
  const std::string lines = PollSelectedFolder(ctx, FolderLook::kPoll);
  if (!lines.empty() && !SendText(ctx, lines)) ctx.end_session = true;
}

}  // namespace

int Imap4Noop(ClientContext& ctx) {
  const Imap4Settings& s = Settings();
  // NOOPPoll 0: NOOP looks at no folder (what other sessions hand over
  // still goes out with the reply).
  const bool polled = s.noop_poll != 0 && ctx.state == kStateSelected;
  if (polled) ReportFolderChanges(ctx);
  ctx.reply = CompletedReply(ctx);
  if (s.idle_timeout == 0) return 1;
  // New mail that nobody has seen yet keeps a polling session alive.
  if (polled && ctx.status.recent != 0) {
    ctx.last_activity = std::time(nullptr);
    return 1;
  }
  // The dispatcher does not renew the last activity for NOOP.
  const std::time_t now = std::time(nullptr);
  const std::time_t kill = ctx.last_activity + static_cast<std::time_t>(s.idle_timeout);
  PrintClock("IDLE time", ctx.last_activity);
  PrintClock("Kill time", kill);
  return now > kill ? 0 : 1;
}

}  // namespace orvel::imap4
