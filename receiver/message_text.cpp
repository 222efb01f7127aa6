#include "receiver/message_text.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/net/record_deadline.h"
#include "common/net/socket_errors.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_session.h"

namespace orvel::receiver {

namespace {

constexpr std::string_view kTerminator = "\r\n.\r\n";
// The start of the text counts as the end of a line, so that a text that
// begins with ".\r\n" is the empty message.
constexpr std::string_view kLineStart = "\r\n";

void AppendToMessageFile(ClientContext& ctx, std::string_view part) {
  if (part.empty()) return;
  if (ctx.work.msg.fd.valid()) {
    // The file DATA made, kept open: one write per piece.
    if (AppendToSessionFile(ctx.work.msg, part)) {
      ctx.file_bytes += part.size();
    } else {
      ctx.disk_ok = false;
    }
    return;
  }
  std::FILE* file = std::fopen(ctx.temp_msg_path.c_str(), "ab");
  if (file == nullptr) {
    ctx.disk_ok = false;
    return;
  }
  const std::size_t written = std::fwrite(part.data(), 1, part.size(), file);
  if (written != part.size() || std::fflush(file) != 0) ctx.disk_ok = false;
  if (std::fclose(file) != 0) ctx.disk_ok = false;
  ctx.file_bytes += written;
}

void LogReadError(const ClientContext& ctx, int error) {
  char text[96];
  if (const char* name = common::SocketErrorName(error)) {
    std::snprintf(text, sizeof text, "read() SOCKET_ERROR %s=%d", name, error);
  } else {
    std::snprintf(text, sizeof text, "read() SOCKET_ERROR OTHER CODE=%d", error);
  }
  common::WriteReceiveLog(ctx.tag, text);
  common::DebugPrint("[%08x] RECV[%08x] ERROR<- [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                     text);
}

}  // namespace

void BeginMessageText(ClientContext& ctx) {
  ctx.data_bytes = 0;
  ctx.last_five = kLineStart;
  ctx.message_complete = false;
  ctx.size_exceeded = false;
  // DATA counted what it wrote into the file it keeps open.
  if (ctx.work.msg.fd.valid()) return;
  std::error_code ec;
  const auto size =
      ctx.temp_msg_path.empty() ? std::uintmax_t{0} : std::filesystem::file_size(ctx.temp_msg_path, ec);
  ctx.file_bytes = ec ? 0 : size;
}

void StoreMessageChunk(ClientContext& ctx, std::string_view chunk) {
  // The terminating line may begin in the bytes kept from earlier reads:
  // look for it in those bytes followed by the chunk.
  std::string joined = ctx.last_five;
  joined.append(chunk);
  std::string_view part = chunk;
  const std::size_t found = joined.find(kTerminator);
  if (found != std::string::npos) {
    part = chunk.substr(0, found + kTerminator.size() - ctx.last_five.size());
    ctx.message_complete = true;
  }

  if (ctx.still_writing) {
    const std::uint64_t limit = Settings().mail_in_max_size;
    if (!ctx.size_exceeded && limit != 0 && ctx.file_bytes + part.size() > limit) {
      ctx.size_exceeded = true;
    }
    if (!ctx.size_exceeded) AppendToMessageFile(ctx, part);
    if (ctx.message_complete) ctx.still_writing = false;
  }
  ctx.data_bytes += part.size();

  // Keep the last four bytes: a terminator that ends in the next chunk
  // begins in them at the latest.
  std::string tail = ctx.last_five;
  tail.append(part);
  if (tail.size() > kTerminator.size() - 1) tail.erase(0, tail.size() - (kTerminator.size() - 1));
  ctx.last_five = std::move(tail);
}

int ReceiveMessageText(ClientContext& ctx) {
  BeginMessageText(ctx);
  std::vector<char> buffer(kMaxInput);
  // The whole text is one record: Timeout, and more time as the text keeps
  // coming at MinDataRate at least. A client that trickles the text is cut
  // off however many lines it completes.
  common::RecordDeadline deadline({static_cast<int>(Settings().timeout), Settings().min_data_rate, {}});
  bool timed_out = false;
  while (!ctx.message_complete) {
    const common::NetConnection::Wait wait = ctx.connection.WaitReadableUntil(deadline.Until());
    if (wait != common::NetConnection::Wait::kReady) {
      timed_out = wait == common::NetConnection::Wait::kTimeout;
      LogReadError(ctx, timed_out ? ETIMEDOUT : errno);
      break;
    }
    const std::size_t room = ctx.connection.tls() ? 2048 : buffer.size();
    errno = 0;
    const long got = ctx.connection.ReadUntil(buffer.data(), room, deadline.Until());
    if (got == 0) break;
    if (got < 0) {
      timed_out = errno == ETIMEDOUT;
      LogReadError(ctx, errno);
      break;
    }
    deadline.Credit(static_cast<std::size_t>(got));
    StoreMessageChunk(ctx, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (timed_out) SendTimeoutReply(ctx);
  return ctx.message_complete ? 1 : 0;
}

}  // namespace orvel::receiver
