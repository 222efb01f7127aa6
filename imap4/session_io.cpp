// Reading commands and sending replies on an IMAP4 connection.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/net/socket_errors.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "platform/pipe/manual_event.h"

namespace orvel::imap4 {

namespace {

// Replies queued beyond this are sent first.
constexpr std::size_t kMaxQueued = 0x61fff;
constexpr std::string_view kContinuation = "+ Ready for additional command text\r\n";

// "<call> SOCKET_ERROR <name>=<code>", or the OTHER form.
std::string SocketErrorText(std::string_view call, std::string_view other, int code) {
  // Without a known name the prefix changes too: an unnamed read error 5 becomes "get_reply()
  // SOCKET_ERROR OTHER CODE=5", not "read() ...".
  const char* name = common::SocketErrorName(code);
  if (name != nullptr) {
    return std::string(call) + " SOCKET_ERROR " + name + "=" + std::to_string(code);
  }
  return std::string(other) + " SOCKET_ERROR OTHER CODE=" + std::to_string(code);
}

// The literal that APPEND's handler reads itself: the message, announced
// after the folder name (a folder name sent as a literal is read as usual).
bool LeavesLiterals(const common::ImapCommand& so_far, std::size_t brace) {
  // In "a1 APPEND {5}" the arguments and the brace both begin at offset 10, so the literal is the
  // folder name and is read with the command. In "a1 APPEND Sent {310}" the brace is at 15, so the
  // literal is left for the handler.
  const CommandLine line = SplitCommand(so_far);
  return line.command && CommandIs(*line.command, "append") && line.arguments &&
         brace != line.arguments_begin;
}

common::ImapReaderLimits ReaderLimits(const ClientContext& ctx) {
  common::ImapReaderLimits limits;
  limits.max_command = kMaxCommand;
  limits.tls_chunk = 2048;
  limits.timeout_seconds = static_cast<int>(Settings().timeout);
  limits.min_data_rate = Settings().min_data_rate;
  // The login deadline that bounds AwaitCommand also goes to the reader, so it still counts while
  // a command is arriving.
  limits.cap = ctx.login_deadline;
  limits.leaves_literals = LeavesLiterals;
  return limits;
}

// The trace of a read that found no command; 0. 1 for a read that did.
int ReadOutcome(ClientContext& ctx, common::ImapReadResult result, const common::ImapReadError& error) {
  switch (result) {
    case common::ImapReadResult::kCommand:
      return 1;
    case common::ImapReadResult::kOverflow:
      Imap4Trace(ctx.tag, "get_reply() ERROR = overflow of token.");
      common::DebugPrint("[%08x] get_reply() ERROR = overflow of token.\n", ctx.tag);
      return 0;
    case common::ImapReadResult::kLiteralTooLarge: {
      // The fixed text takes 38 characters and two 64-bit numbers at most 20 digits each, so 96
      // bytes hold the longest result with its terminating zero.
      char text[96];
      std::snprintf(text, sizeof text, "get_reply buffer size overflow. n=%llu nx=%zu",
                    static_cast<unsigned long long>(error.literal_size), error.length_so_far);
      Imap4Trace(ctx.tag, text);
      common::DebugPrint("[%08x] %s\n", ctx.tag, text);
      return 0;
    }
    case common::ImapReadResult::kClosed:
      return 0;
    case common::ImapReadResult::kTimeout:
    case common::ImapReadResult::kFailed: {
      const std::string text = SocketErrorText("read()", "get_reply()", error.error_number);
      Imap4Trace(ctx.tag, text);
      common::DebugPrint("[%08x] RECV[%08x] ERROR<- [%s]\n", ctx.tag,
                         static_cast<unsigned>(ctx.connection.fd()), text.c_str());
      if (result == common::ImapReadResult::kTimeout) {
        // The client learns why the server hangs up.
        {
          // The inner block releases send_lock before SendReply, which takes the same
          // non-recursive mutex and would otherwise block on itself.
          std::lock_guard<std::mutex> lock(ctx.send_lock);
          ctx.output += "* BYE Autologout; connection timed out\r\n";
        }
        SendReply(ctx, true);
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace

int get_reply(ClientContext& ctx, bool trace, std::string_view name) {
  // "DISPATCH" reads a whole command, literals included, into ctx.input. Any other name reads one
  // line into ctx.answer, so a handler can ask the client something without losing the command it
  // is working on.
  const bool dispatch = name == "DISPATCH";
  common::ImapReadError error;
  const common::ImapReaderLimits limits = ReaderLimits(ctx);
  const common::ImapReadResult result =
      dispatch ? ctx.reader.ReadCommand(ctx.connection, ctx.input, limits, kContinuation, &error)
               : ctx.reader.ReadLine(ctx.connection, ctx.answer, limits, &error);
  if (ReadOutcome(ctx, result, error) == 0) return 0;
  if (dispatch) {
    // The split is done even without tracing, because later code such as MayReportExpunge works
    // from ctx.line.
    ctx.line = SplitCommand(ctx.input);
    if (trace) {
      const std::string shown = LoggedCommand(ctx.input, ctx.line);
      const char* what = ctx.input.pipelined ? "RECV QUEUE " : "RECV";
      common::DebugPrint("[%08x] %s[%08x] <- [%s]\n", ctx.tag, what,
                         static_cast<unsigned>(ctx.connection.fd()), shown.c_str());
      Imap4Trace(ctx.tag, shown);
    }
  }
  return 1;
}

bool ClientGone(const ClientContext& ctx) {
  const int fd = ctx.connection.fd();
  if (fd < 0) return true;
  pollfd p{fd, POLLRDHUP, 0};
  // The zero timeout makes this a look that never waits. Nothing to report, or a failing poll,
  // counts as still connected. POLLRDHUP has to be asked for, while the other three conditions are
  // reported unasked, and a client that closed only its sending side counts as gone.
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Waits until a command can be read. Returns 1 when input is there or the read should report an
// error, 0 after a timeout (the BYE is then already sent), and -1 when the service is stopping.
int AwaitCommand(ClientContext& ctx) {
  using Clock = std::chrono::steady_clock;
  // Bytes already taken off the socket are invisible to poll, so without this check a pipelined
  // command would sit unanswered until the client sent more.
  if (ctx.reader.HasPending() || ctx.connection.HasBufferedInput()) return 1;
  const std::shared_ptr<platform::ManualEvent> stop = common::ServiceStopEvent();
  const std::uint32_t timeout = Settings().timeout;
  Clock::time_point until = Clock::now() + std::chrono::seconds(timeout);
  // A session that has not logged in waits no longer than its login time.
  const bool capped_by_login = ctx.login_deadline.has_value();
  // A timeout of 0 means no idle limit, and `until` is then just the current time, so a login
  // deadline must replace it. With a timeout of 1800 s and a login deadline 60 s away, the wait
  // ends after 60 s.
  if (capped_by_login && (timeout == 0 || *ctx.login_deadline < until)) until = *ctx.login_deadline;
  for (;;) {
    if (common::ServiceStopping() || (stop && stop->IsSet())) return -1;
    // Without a stop event, a look at the stop flag once a second.
    int wait_ms = stop ? -1 : 1000;
    if (timeout != 0 || capped_by_login) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        common::ImapReadError error;
        error.error_number = ETIMEDOUT;
        return ReadOutcome(ctx, common::ImapReadResult::kTimeout, error);
      }
      // The extra millisecond makes up for the truncated remainder, so poll does not wake just
      // short of the deadline. The cap of one hour keeps the value within int: with 7200000 ms
      // left, poll waits 3600000 and the loop works out the rest again.
      const int capped = static_cast<int>(std::min<long long>(left + 1, 3600000));
      wait_ms = wait_ms < 0 ? capped : std::min(wait_ms, capped);
    }
    // poll skips an entry whose descriptor is -1, so the array serves without a stop event too.
    // When only the stop event fires, neither return below applies and the check at the top of the
    // loop yields -1.
    pollfd fds[2] = {{ctx.connection.fd(), POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    const int rc = ::poll(fds, 2, wait_ms);
    if (rc < 0 && errno != EINTR) return 1;  // the read tells what failed
    if (rc > 0 && fds[0].revents != 0) return 1;
  }
}

void SayStopBye(ClientContext& ctx) {
  const std::string bye = Settings().hides_greeting != 0
                              ? std::string("* BYE shutting down\r\n")
                              : "* BYE " + std::string(kDisplayName) + " shutting down\r\n";
  // The farewell goes out behind whatever is still queued, since SendText appends to ctx.output
  // and sends it all.
  SendText(ctx, bye);
  ctx.close_gracefully = true;
}

// Hands the literal's bytes to `sink` instead of storing them in ctx.input. Limits and outcome
// handling are those of a command read, so a timeout in the middle of a message also sends the BYE
// and returns 0.
int get_literal_data(ClientContext& ctx, std::uint64_t size,
                     const std::function<void(std::string_view)>& sink) {
  common::ImapReadError error;
  const common::ImapReadResult result =
      ctx.reader.ReadData(ctx.connection, size, ReaderLimits(ctx), sink, &error);
  return ReadOutcome(ctx, result, error);
}

int SendReply(ClientContext& ctx, bool trace) {
  // The lock stays held during Send, so text from two threads cannot mix on the connection and
  // goes out in the order it was queued.
  std::lock_guard<std::mutex> lock(ctx.send_lock);
  if (ctx.output.empty()) return 1;
  std::string text;
  // The queue is emptied before sending. After a failed Send the text is gone and is not sent
  // again by a later call.
  text.swap(ctx.output);
  if (!ctx.connection.Send(text)) {
    const std::string error = SocketErrorText("send()", "send()", errno);
    common::DebugPrint("[%08x] SEND[%08x] ERROR -> [%s]\n", ctx.tag,
                       static_cast<unsigned>(ctx.connection.fd()), error.c_str());
    Imap4Trace(ctx.tag, error);
    return 0;
  }
  if (trace) TraceSent(ctx, text);
  return 1;
}

void TraceSent(const ClientContext& ctx, const std::string& text) {
  common::DebugPrint("[%08x] SEND[%08x] -> [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                     text.c_str());
  Imap4Trace(ctx.tag, text);
}

// Moves ctx.reply to the end of the output queue and empties it. Without send_now the reply waits
// for a later send, so several replies can leave together.
int put_reply(ClientContext& ctx, bool send_now, bool trace) {
  bool flush_first = false;
  {
    std::lock_guard<std::mutex> lock(ctx.send_lock);
    // With 400000 bytes queued, a reply of 2000 makes 402000, above the limit of 401407, so the
    // queue goes out first. An empty queue is not flushed, however large the reply, as there is
    // nothing to send.
    flush_first = !ctx.output.empty() && ctx.output.size() + ctx.reply.size() > kMaxQueued;
  }
  if (flush_first) SendReply(ctx, trace);
  {
    std::lock_guard<std::mutex> lock(ctx.send_lock);
    ctx.output += ctx.reply;
    ctx.reply.clear();
  }
  return send_now ? SendReply(ctx, trace) : 1;
}

// Leaves ctx.reply alone, so a reply still being built is not sent along with this text.
int SendText(ClientContext& ctx, std::string_view text, bool trace) {
  {
    std::lock_guard<std::mutex> lock(ctx.send_lock);
    ctx.output += text;
  }
  return SendReply(ctx, trace);
}

}  // namespace orvel::imap4
