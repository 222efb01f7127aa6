// IDLE (RFC 2177): the session waits for the client's DONE and meanwhile
// sends at once what other sessions hand over for its folder and what a
// look at the folder every IDLELoop seconds finds (mail merged into INBOX,
// messages removed elsewhere).
//
// The wait sleeps in poll() on the connection and on an event that a
// hand-over sets; it wakes for the client's next line, an update, the next
// look at the folder, the read time-out (Timeout) and the service's stop
// (its event; once a second a look at the stop flag where there is none). A line other than DONE ends the
// IDLE as DONE would and is then handled as the command it is (SELECT, EXAMINE, LOGOUT sent without DONE), so
// the IDLE still gets its tagged reply.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "imap4/folder_poll.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/session_updates.h"
#include "platform/pipe/manual_event.h"

namespace orvel::imap4 {

namespace {

using Clock = std::chrono::steady_clock;

// The longest sleep between two looks at the stop flag when there is no
// stop event to wake the wait.
constexpr auto kStopCheck = std::chrono::seconds(1);
// How long an IDLE waits for the one in force to end.
constexpr auto kSecondIdleWait = std::chrono::seconds(10);

// The session's queue wakes `event` while this lives.
class UpdateWatch {
 public:
  UpdateWatch(ClientContext& ctx, platform::ManualEvent& event) : ctx_(ctx) {
    if (event.valid()) WatchUpdates(ctx_, &event);
  }
  ~UpdateWatch() { WatchUpdates(ctx_, nullptr); }
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

 private:
  ClientContext& ctx_;
};

enum class Waited { kInput, kWoken, kTimeout, kFailed };

Waited WaitForInput(const ClientContext& ctx, const platform::ManualEvent& wake, int stop_fd,
                    Clock::time_point until, bool read_input) {
  // A line already read ahead, or decrypted by TLS, never wakes poll().
  if (read_input && (ctx.reader.HasPending() || ctx.connection.HasBufferedInput())) return Waited::kInput;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  // One wait at most an hour long: poll() takes an int of milliseconds.
  const int timeout_ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count() + 1, 0, 3600000));
  // A negative descriptor (no event) is left out by poll().
  pollfd fds[3] = {
      {read_input ? ctx.connection.fd() : -1, POLLIN, 0}, {wake.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
  const int rc = ::poll(fds, 3, timeout_ms);
  if (rc < 0) return errno == EINTR ? Waited::kTimeout : Waited::kFailed;
  // Readable, closed or in error: the read tells which.
  if (fds[0].revents != 0) return Waited::kInput;
  if (fds[1].revents != 0 || fds[2].revents != 0) return Waited::kWoken;
  return Waited::kTimeout;
}

// The IDLE's wait; 1 with the client's next line read, 0 when the session
// must end (connection gone, read time-out), -1 when the service stops.
int IdleUntilLine(ClientContext& ctx) {
  const Imap4Settings& s = Settings();
  platform::ManualEvent wake;
  const UpdateWatch watch(ctx, wake);
  const std::shared_ptr<platform::ManualEvent> stop = common::ServiceStopEvent();
  const auto poll_interval = std::chrono::seconds(std::max<common::DWORD>(s.idle_loop, 1));
  auto next_poll = Clock::now() + poll_interval;
  std::optional<Clock::time_point> silent_until;
  if (s.timeout != 0) silent_until = Clock::now() + std::chrono::seconds(s.timeout);
  // A second IDLE while this one is in force waits for it to end; meanwhile
  // no line is read, so it ends only with the wait: "IDLE failure".
  std::string second_tag;
  Clock::time_point second_until;
  for (;;) {
    if (!second_tag.empty() && Clock::now() >= second_until) {
      if (!SendText(ctx, second_tag + " NO IDLE failure\r\n")) return 0;
      second_tag.clear();
    }
    // Reset before the queue is read: an update queued after this point
    // wakes the next wait.
    if (wake.valid()) wake.Reset();
    std::string lines = TakeUpdates(ctx);
    if (Clock::now() >= next_poll) {
      lines += PollSelectedFolder(ctx, FolderLook::kPoll);
      next_poll = Clock::now() + poll_interval;
    }
    if (!lines.empty() && !SendText(ctx, lines)) return 0;
    if (common::ServiceStopping() || (stop && stop->IsSet())) return -1;
    Clock::time_point until = next_poll;
    if (!stop) until = std::min(until, Clock::now() + kStopCheck);
    if (silent_until) until = std::min(until, *silent_until);
    if (!second_tag.empty()) until = std::min(until, second_until);
    switch (WaitForInput(ctx, wake, stop ? stop->fd() : -1, until, second_tag.empty())) {
      case Waited::kInput:
        if (get_reply(ctx, true, "DISPATCH") == 0) return 0;
        if (ctx.line.command && CommandIs(*ctx.line.command, "IDLE")) {
          LogCommand(ctx, "");
          second_tag = ctx.line.tag;
          second_until = Clock::now() + kSecondIdleWait;
          break;
        }
        return 1;
      case Waited::kWoken:
        break;
      case Waited::kTimeout:
        if (silent_until && Clock::now() >= *silent_until) {
          Imap4Trace(ctx.tag, "IDLE time-out.");
          return 0;
        }
        break;
      case Waited::kFailed:
        return 0;
    }
  }
}

}  // namespace

int Imap4Idle(ClientContext& ctx) {
  if (ctx.state == kStateNotAuthenticated) {
    ctx.reply = ctx.line.tag + " NO IDLE failure\r\n";
    return 1;
  }
  const std::string terminated = ctx.line.tag + " OK IDLE terminated\r\n";
  if (!SendText(ctx, "+ idling\r\n")) {
    ctx.end_session = true;
    return 1;
  }
  Imap4Trace(ctx.tag, "IDLE_Thread():Start.");
  const int read = IdleUntilLine(ctx);
  Imap4Trace(ctx.tag, "IDLE_Thread():Exit.");
  if (read <= 0) {
    // A stopping service says so before it closes.
    if (read < 0) SayStopBye(ctx);
    ctx.end_session = true;
    return 1;
  }
  // The command ran until now: NOOP's idle test counts from its end.
  ctx.last_activity = std::time(nullptr);
  ctx.reply = terminated;
  if (ctx.line.command || !CommandIs(ctx.line.tag, "DONE")) ctx.dispatch_again = true;
  return 1;
}

}  // namespace orvel::imap4
