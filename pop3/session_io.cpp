// Reading command lines, sending replies and messages, and the access log
// of the POP3 session.
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/mailtext/client_text.h"
#include "common/net/line_reader.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

// Block size of message transfers.
constexpr std::size_t kTransferBlock = 65536;

std::string ErrnoName(int error) {
  switch (error) {
    case EINTR:
      return "WSAEINTR";
    case EFAULT:
      return "WSAEFAULT";
    case EINVAL:
      return "WSAEINVAL";
    case EWOULDBLOCK:
      return "WSAEWOULDBLOCK";
    case ENOTSOCK:
      return "WSAENOTSOCK";
    case ENETDOWN:
      return "WSAENETDOWN";
    case ECONNRESET:
      return "WSAECONNRESET";
    case ECONNABORTED:
      return "WSAECONNABORTED";
    case ENOTCONN:
      return "WSAENOTCONN";
    case ETIMEDOUT:
      return "WSAETIMEDOUT";
    case EPIPE:
      return "WSAESHUTDOWN";
    default:
      return "OTHER";
  }
}

}  // namespace

std::string UnknownReply(std::string_view what) {
  return "-ERR unknown or invalid command in this state [" + std::string(what) + "]\r\n";
}

int get_reply(ClientContext& ctx, bool trace) {
  common::LineReaderLimits limits;
  limits.max_bytes = kReceiveBuffer - 1;
  limits.tls_chunk = 2048;
  limits.timeout_seconds = static_cast<int>(Settings().timeout);
  limits.min_data_rate = Settings().min_data_rate;
  limits.cap = ctx.login_deadline;
  int error = 0;
  const common::LineReadResult result = common::ReadCommandLine(ctx.connection, ctx.input, limits, &error);
  switch (result) {
    case common::LineReadResult::kLine:
      break;
    case common::LineReadResult::kOverflow:
      Pop3Trace(ctx.tag, "get_reply() ERROR = overflow of token.");
      common::DebugPrint("[%08x] get_reply() ERROR = overflow of token.\n", ctx.tag);
      return 0;
    case common::LineReadResult::kClosed:
      return 0;
    case common::LineReadResult::kTimeout:
      Pop3Trace(ctx.tag, "read() SOCKET_ERROR " + ErrnoName(error) + "=" + std::to_string(error));
      // The client learns why the server hangs up.
      SendReply(ctx, "-ERR Timeout, closing connection.\r\n");
      return 0;
    case common::LineReadResult::kFailed:
      Pop3Trace(ctx.tag, "read() SOCKET_ERROR " + ErrnoName(error) + "=" + std::to_string(error));
      return 0;
  }
  if (trace && !ctx.in_auth_exchange) {
    const std::string shown = common::EscapeControlCharacters(MaskCommandForLog(ctx.input));
    common::DebugPrint("[%08x] RECV[%08x] <- [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                       shown.c_str());
    Pop3Trace(ctx.tag, shown);
  }
  return 1;
}

int SendReply(ClientContext& ctx, std::string_view text, bool trace) {
  // What the command traced so far goes out before the session may wait.
  common::FlushReceiveLog();
  if (!ctx.connection.Send(text)) {
    const int error = errno;
    Pop3Trace(ctx.tag, "send() SOCKET_ERROR " + ErrnoName(error) + "=" + std::to_string(error));
    return 0;
  }
  if (trace) {
    common::DebugPrint("[%08x] SEND[%08x] -> [%.*s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                       static_cast<int>(text.size()), text.data());
    Pop3Trace(ctx.tag, text);
  }
  return 1;
}

void LogCommand(ClientContext& ctx, std::string_view command, bool accepted_pass) {
  WritePop3Log(ctx.user, ctx.client_address_text, command, accepted_pass, ctx.reply);
  ctx.logged = true;
}

bool TransFile(ClientContext& ctx, std::string_view first_line, MessageReader& reader) {
  Pop3Trace(ctx.tag, "TransFile():" + std::string(first_line));
  // The reply line, the text and the end line leave in as few sends as the
  // block size allows: a small send behind another one waits for the
  // client's delayed acknowledgement.
  bool ok = true;
  TransmissionFilter filter;
  std::vector<char> block(kTransferBlock);
  std::string out(first_line);
  for (;;) {
    const long got = reader.Read(block.data(), block.size());
    if (got < 0) {
      // What was read so far still goes out, as it would have block by
      // block; the client sees no end line and the session ends here.
      ok = false;
      common::FlushReceiveLog();
      if (!out.empty()) ctx.connection.Send(out);
      break;
    }
    if (got == 0) {
      filter.Finish(out);
    } else {
      filter.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)), out);
    }
    Pop3Trace(ctx.tag, "TransFile() bRead=1 nRead=" + std::to_string(got));
    if ((got == 0 || out.size() >= kTransferBlock) && !out.empty()) {
      common::FlushReceiveLog();
      if (!ctx.connection.Send(out)) {
        Pop3Trace(ctx.tag, "TransFile() WSAGetLastError = " + std::to_string(errno));
        ok = false;
        break;
      }
      out.clear();
    }
    if (got == 0) break;
  }
  reader.Close();
  Pop3Trace(ctx.tag, std::string("End TransFile() = ") + (ok ? "true" : "false"));
  return ok;
}

}  // namespace orvel::pop3
