// The SMTP dialogue of one connection (SendMailMess) and the reading of
// replies.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/mailtext/smtp_path.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/file_helpers.h"
#include "delivery/local_domain.h"
#include "delivery/local_trace.h"
#include "delivery/marker_lists.h"
#include "delivery/smtp_auth_client.h"
#include "delivery/smtp_client.h"
#include "delivery/smtp_data.h"
#include "delivery/smtp_reply.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/file_time.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace {

// The length of a reply as the traces show it and the callers compare it.
constexpr std::size_t kReplyLimit = 1023;
// What is kept of a reply whole (its EHLO keywords), and the length at
// which a reply that never ends is given up.
constexpr std::size_t kReplyKept = std::size_t{64} * 1024;
constexpr std::size_t kReplyGivenUp = std::size_t{1024} * 1024;
constexpr std::size_t kSentToLimit = 2048;
constexpr std::size_t kReadPiece = 1024;

constexpr const char* kStopText = "451 Requested action aborted: stoped in processing.";
constexpr const char* kOverflowText = "451 Requested action aborted: overflow of token.";
constexpr const char* kUnreadableText = "451 Requested action aborted: the message file cannot be read.\r\n";
constexpr const char* kWhileDelivering = "> While delivering, the stopping happened.";

const char* MailKeyword() {
  switch (Settings().select_case) {
    case 0:
      return "From";
    case 1:
      return "from";
    default:
      return "FROM";
  }
}

const char* RcptKeyword() {
  switch (Settings().select_case) {
    case 0:
      return "To";
    case 1:
      return "to";
    default:
      return "TO";
  }
}

// True when the command line carries `address` as it stands: the path
// parser reads back exactly this address and nothing behind it, and no
// control character is in it (a bare CR from a forward file could
// otherwise end the command early and start another).
bool CarriesAddress(const std::string& line, const std::string& address, common::SmtpPathCommand kind) {
  for (const char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  const common::SmtpPath path = common::ParseSmtpPath(line, kind);
  return path.status == common::SmtpPathStatus::kOk && path.address == address && path.parameters.empty();
}

bool IsEmptyFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) == 0 && !ec;
}

// Deletes a list of the dialogue when it holds nothing.
void DropIfEmpty(const std::string& path) {
  if (IsEmptyFile(path)) DeleteFileWait(path);
}

// Moves every address of ".$OK" to ".$NG": the whole message failed.
void AcceptedFailed(RcpInfo& rcp) {
  std::vector<std::string> accepted;
  ReadListLines(rcp.mOKList, accepted);
  for (const std::string& address : accepted) AppendListLine(rcp.mNGList, address);
  rcp.mNGCount += rcp.mOKCount;
  rcp.mOKCount = 0;
  DeleteFileWait(rcp.mOKList);
}

// How the dialogue ends.
enum class End {
  kSuccess,  // the message was taken: QUIT
  kFailed,   // QUIT, outcome failed
  kCut,      // a negative reply: the current recipient is recorded, QUIT
  kDropped,  // a write failed or the data was left unfinished: no QUIT
};

class Dialogue {
 public:
  Dialogue(SmtpConnection& c, RcpInfo& rcp) : c_(c), rcp_(rcp), s_(Settings()), tag_(c.tag.c_str()) {}

  int Run();

 private:
  End Hello();
  End Mail();
  End Recipients();
  End Data();
  // Reads the next recipient that may share the connection into mTo;
  // false when the phase ends (the next one, if any, stays pending).
  bool NextRecipient();
  int Finish(End end);

  SmtpConnection& c_;
  RcpInfo& rcp_;
  const AgentSettings& s_;
  const char* tag_;
  std::string set_aside_;
  std::string ehlo_;  // the EHLO reply, upper-cased (empty after HELO)
};

End Dialogue::Hello() {
  const std::string host = rcp_.mHost;
  for (;;) {
    const bool extended = s_.esmtp != 0;
    if (!SendCommand(c_, (extended ? "EHLO " : "HELO ") + host, false)) return End::kDropped;
    if (ReadReply(c_, &rcp_.mAnswer) != 0) {
      if (!extended) return End::kSuccess;
      const std::string lower = platform::LowerCopy(c_.whole_reply);
      if (!c_.transport.tls() && s_.used_starttls != 0 && lower.find("starttls") != std::string::npos) {
        if (!SendCommand(c_, "STARTTLS", false)) return End::kDropped;
        if (ReadReply(c_, &rcp_.mAnswer) == 0) return End::kCut;
        std::string step;
        common::SslCtxPtr ctx =
            common::CreateTlsClientContext(common::TlsOptionMask(s_.secure_lay_option), s_.secuer_lay_cipher);
        // Whatever came behind the reply was sent before the handshake.
        c_.pending.clear();
        if (!ctx ||
            c_.transport.StartTls(std::move(ctx), rcp_.mServer, static_cast<int>(s_.recv_data_timeout),
                                  &step) != SmtpTransport::Io::kOk) {
          if (step.empty() || step == "SSL_CTX_new") {
            TraceBothAny("SendMailMess:SSL_CTX_new() failed SMTP=[%s] PORT=[%d]\n", rcp_.mServer.c_str(),
                         rcp_.mPort);
          } else if (step == "SSL_new") {
            TraceBothAny("SendMailMess:SSL_new() failed SMTP=[%s] PORT=[%d]\n", rcp_.mServer.c_str(),
                         rcp_.mPort);
          } else {
            TraceBothAny("SendMailMess():SSL_connect() failed SMTP=[%s] PORT=[%d]\n", rcp_.mServer.c_str(),
                         rcp_.mPort);
          }
          return End::kCut;
        }
        rcp_.mTLS = 1;
        continue;  // EHLO again, now over TLS
      }
      ehlo_ = c_.whole_reply;
      for (char& ch : ehlo_) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      return End::kSuccess;
    }
    if (!extended) return End::kCut;
    // EHLO refused: HELO, then straight on to MAIL.
    if (!SendCommand(c_, "HELO " + host, false)) return End::kDropped;
    return ReadReply(c_, &rcp_.mAnswer) != 0 ? End::kSuccess : End::kCut;
  }
}

End Dialogue::Mail() {
  char command[64];
  std::snprintf(command, sizeof command, "MAIL %s:<", MailKeyword());
  const std::string line = command + rcp_.mFrom + ">";
  if (!CarriesAddress(line, rcp_.mFrom, common::SmtpPathCommand::kMailFrom)) {
    rcp_.mAnswer = "553 5.1.7 The sender address cannot be sent in SMTP.\r\n";
    return End::kCut;
  }
  if (!SendCommand(c_, line, false)) return End::kDropped;
  if (ReadReply(c_, &rcp_.mAnswer) == 0) return End::kCut;
  // The lists begin empty for this transaction; what an earlier step left
  // in ".$NG" stays (it is never dropped).
  if (!RewriteListLines(rcp_.mOKList, {})) {
    rcp_.mAnswer = "551 error in the OK file system.\r\n";
    return End::kDropped;
  }
  if (!EnsureList(rcp_.mNGList)) {
    rcp_.mAnswer = "551 error in the NG file system.\r\n";
    return End::kDropped;
  }
  rcp_.mSentTo.clear();
  rcp_.mFirstNG.clear();
  return End::kSuccess;
}

bool Dialogue::NextRecipient() {
  if (rcp_.mRcpStream == nullptr || !rcp_.mRcpStream->is_open()) {
    rcp_.mReadResult = false;
    return false;
  }
  for (;;) {
    std::string line;
    if (!rcp_.mRcpStream->NextLine(line)) {
      rcp_.mReadResult = false;  // mTo keeps the last recipient
      return false;
    }
    common::ParsedRecipient parsed = common::ParseRecipientLine(line);
    const bool other_domain = !platform::EqualNoCase(parsed.domain, rcp_.mDomain);
    const bool pending = parsed.address.find('@') == std::string::npos ||
                         ((s_.send_gateway.empty() || s_.include_forward == 0) && other_domain);
    if (pending) {
      rcp_.mTo = std::move(parsed.address);
      rcp_.mDomain = std::move(parsed.domain);
      rcp_.mReadResult = true;
      return false;
    }
    if (s_.mail_forward != 0 ||
        (IsLocalDomainName(parsed.domain) == 0 && Steps().local->IsMailingList(parsed.address) == 0)) {
      // Taken by this connection: nothing is left pending.
      rcp_.mTo = std::move(parsed.address);
      rcp_.mReadResult = false;
      return true;
    }
    // A local or list address on a gateway connection waits for a later
    // pass of the queue.
    ++rcp_.mNGCount;
    AppendListLine(set_aside_, parsed.address);
    c_.set_aside = true;
  }
}

End Dialogue::Recipients() {
  char keyword[32];
  std::snprintf(keyword, sizeof keyword, "RCPT %s:<", RcptKeyword());
  do {
    const std::string line = keyword + rcp_.mTo + ">";
    if (!CarriesAddress(line, rcp_.mTo, common::SmtpPathCommand::kRcptTo)) {
      // Never sent: a refusal of its own, like a server's.
      if (rcp_.mFirstNG.empty())
        rcp_.mFirstNG = "553 5.1.3 The recipient address cannot be sent in SMTP.\r\n";
      ++rcp_.mNGCount;
      AppendListLine(rcp_.mNGList, rcp_.mTo);
      continue;
    }
    if (!SendCommand(c_, line, false)) {
      // The recipient in hand was neither taken nor refused: it stays
      // undelivered.
      AppendListLine(rcp_.mNGList, rcp_.mTo);
      ++rcp_.mNGCount;
      DropIfEmpty(rcp_.mOKList);
      DropIfEmpty(rcp_.mNGList);
      return End::kDropped;
    }
    const int positive = ReadReply(c_, &rcp_.mAnswer);
    platform::CrashPoint("smtp-after-rcpt");
    if (positive != 0) {
      ++rcp_.mOKCount;
      AppendListLine(rcp_.mOKList, rcp_.mTo);
      if (rcp_.mSentTo.size() + rcp_.mTo.size() + 1 < kSentToLimit) rcp_.mSentTo += rcp_.mTo + " ";
    } else {
      if (rcp_.mFirstNG.empty()) rcp_.mFirstNG = rcp_.mAnswer;
      ++rcp_.mNGCount;
      AppendListLine(rcp_.mNGList, rcp_.mTo);
    }
    if (Stopping()) break;
  } while (NextRecipient());
  DropIfEmpty(rcp_.mOKList);
  DropIfEmpty(rcp_.mNGList);
  return rcp_.mOKCount == 0 ? End::kFailed : End::kSuccess;
}

End Dialogue::Data() {
  rcp_.mBeforeData = 0;
  const int fd = ::open(rcp_.mMSG.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Never an empty message in its place.
    rcp_.mAnswer = kUnreadableText;
    AcceptedFailed(rcp_);
    return End::kFailed;
  }
  const platform::UniqueFd closer(fd);
  End end = End::kFailed;
  if (!SendCommand(c_, "DATA", false)) {
    end = End::kDropped;
  } else if (ReadReply(c_, &rcp_.mAnswer) != 0) {
    rcp_.mAnswer += kWhileDelivering;
    switch (SendData(c_.tag, c_, fd)) {
      case DataResult::kSent:
        if (ReadReply(c_, &rcp_.mAnswer) != 0) {
          platform::CrashPoint("smtp-after-data");
          return End::kSuccess;
        }
        break;
      case DataResult::kReadFailed:
        rcp_.mAnswer = kUnreadableText;
        end = End::kDropped;  // the unfinished text is discarded by the server
        break;
      case DataResult::kSendFailed:
        end = End::kDropped;
        break;
    }
  }
  // The reply to DATA or to the text applies to every accepted recipient,
  // whatever addresses its text names.
  AcceptedFailed(rcp_);
  return end;
}

int Dialogue::Finish(End end) {
  // A write that failed leaves its own failure text, never the last reply
  // (which may be positive).
  if (end == End::kDropped && !c_.write_failure.empty()) rcp_.mAnswer = c_.write_failure;
  if (end == End::kCut) AfterCutting(rcp_);
  if (end != End::kDropped) {
    if (SendCommand(c_, "QUIT", false)) {
      std::string reply;
      ReadReply(c_, end == End::kSuccess ? &rcp_.mAnswer : &reply);
    }
  }
  int result = 0;
  if (end == End::kSuccess) {
    DeleteFileWait(rcp_.mOKList);
    if (rcp_.mNGCount == 0) result = 1;
  }
  if (rcp_.mOKCount == 0 && rcp_.mNGCount == 0) {
    AppendListLine(rcp_.mNGList, rcp_.mTo);
  }
  if (result != 1 && !rcp_.mFirstNG.empty()) {
    result = SmtpReplyCode(rcp_.mFirstNG);
    rcp_.mAnswer = rcp_.mFirstNG;
  }
  TraceBoth("[%s] SendMailMess:return=%d\n", tag_, result);
  if (c_.set_aside && s_.mail_forward == 0) {
    // The set-aside addresses join ".$NG" ahead of the refused ones.
    std::vector<std::string> aside;
    std::vector<std::string> refused;
    ReadListLines(set_aside_, aside);
    ReadListLines(rcp_.mNGList, refused);
    aside.insert(aside.end(), refused.begin(), refused.end());
    if (RewriteListLines(rcp_.mNGList, aside)) DeleteFileWait(set_aside_);
  }
  return result;
}

int Dialogue::Run() {
  set_aside_ = common::WithExtension(rcp_.mNGList, common::kLocalListExtension);
  rcp_.mOKCount = rcp_.mNGCount = 0;
  rcp_.mFirstNG.clear();
  rcp_.mBeforeHelo = 1;
  rcp_.mBeforeData = 0;
  TraceBoth("[%s] SendMailMess\n", tag_);

  if (ReadReply(c_, &rcp_.mAnswer) == 0) return Finish(End::kCut);
  c_.greeted = platform::FileTimeNow();
  End end = Hello();
  if (end != End::kSuccess) return Finish(end);
  if (!ehlo_.empty()) {
    rcp_.mBeforeHelo = 0;
    rcp_.mBeforeData = 1;
    switch (Authenticate(c_, rcp_, ehlo_)) {
      case AuthResult::kSkipped:
      case AuthResult::kDone:
        break;
      case AuthResult::kRefused:
        return Finish(End::kCut);
      case AuthResult::kWriteFailed:
        return Finish(End::kDropped);
    }
  }
  end = Mail();
  if (end != End::kSuccess) return Finish(end);
  end = Recipients();
  if (end != End::kSuccess) return Finish(end);
  return Finish(Data());
}

}  // namespace

bool SendCommand(SmtpConnection& c, std::string_view command, bool secret) {
  TraceBoth("[%s] SendMailMess:%s", c.tag.c_str(), c.last_reply.c_str());
  TraceBoth("[%s] SendMailMess:%.*s\n", c.tag.c_str(), secret ? 10 : static_cast<int>(command.size()),
            secret ? "**********" : command.data());
  std::string line(command);
  line += "\r\n";
  return SendText(c, line);
}

bool SendText(SmtpConnection& c, std::string_view text) {
  const SmtpTransport::Io io = c.transport.SendAll(text, static_cast<int>(Settings().send_data_timeout));
  if (io == SmtpTransport::Io::kOk) return true;
  if (io == SmtpTransport::Io::kStopped) {
    c.write_failure = kStopText;
  } else {
    char line[160];
    std::snprintf(line, sizeof line, "451 Requested action aborted: error in processing.(code=%d/%x)\n",
                  c.transport.last_error(), static_cast<unsigned>(-1));
    c.write_failure = line;
  }
  return false;
}

int ReadReply(SmtpConnection& c, std::string* reply) {
  const AgentSettings& s = Settings();
  std::string failure;
  std::string text;
  std::string& out = reply != nullptr ? *reply : text;
  out.clear();
  c.whole_reply.clear();
  std::size_t length = 0;  // of the reply so far, kept or not
  char piece[kReadPiece];
  for (;;) {
    // The complete lines: each is kept (up to kReplyKept) until the line
    // that ends the reply.
    for (std::size_t feed = c.pending.find('\n'); feed != std::string::npos; feed = c.pending.find('\n')) {
      const std::string_view line = std::string_view(c.pending).substr(0, feed + 1);
      length += line.size();
      if (c.whole_reply.size() < kReplyKept)
        c.whole_reply.append(line.substr(0, kReplyKept - c.whole_reply.size()));
      const bool last = SmtpReplyLength(line) == line.size();
      c.pending.erase(0, feed + 1);
      if (last) {
        out = c.whole_reply.substr(0, kReplyLimit);
        c.last_reply = out;
        return IsPositiveReply(SmtpReplyCode(c.whole_reply)) ? 1 : 0;
      }
    }
    if (Stopping()) {
      out = kStopText;
      return 0;
    }
    if (length + c.pending.size() >= kReplyGivenUp) {
      out = kOverflowText;
      c.pending.clear();
      return 0;
    }
    std::size_t got = 0;
    const SmtpTransport::Io io =
        c.transport.open()
            ? c.transport.ReadSome(piece, sizeof piece, static_cast<int>(s.recv_data_timeout), got)
            : SmtpTransport::Io::kError;
    if (io == SmtpTransport::Io::kOk) {
      c.pending.append(piece, got);
      continue;
    }
    if (io == SmtpTransport::Io::kStopped) {
      out = kStopText;
      return 0;
    }
    const int result = io == SmtpTransport::Io::kClosed ? 0 : -1;
    char line[160];
    std::snprintf(line, sizeof line, "451 Requested action aborted: error in processing.(code=%d/%x)\n",
                  c.transport.last_error(), static_cast<unsigned>(result));
    out = line;
    if (s.senderlog_enabled != 0 || s.sender2log_enabled != 0) {
      TraceBothAny("451 Requested action aborted: error in processing. (code=%d/%x)\n",
                   c.transport.last_error(), static_cast<unsigned>(result));
    }
    return 0;
  }
}

void AfterCutting(RcpInfo& rcp) {
  ++rcp.mNGCount;
  const bool written = AppendListLine(rcp.mNGList, rcp.mTo);
  TraceBoth("[%s] AfterCutting(%d) write %s. %s\n", rcp.mQueueId.c_str(), static_cast<int>(rcp.mNGCount),
            written ? "success" : "fail", rcp.mNGList.c_str());
  ReadNextRecipient(rcp);
}

int SendMailMess(SmtpConnection& c, RcpInfo& rcp) { return Dialogue(c, rcp).Run(); }

}  // namespace orvel::delivery
