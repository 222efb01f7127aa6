// The MTA side of the mail-filter protocol: one TCP connection per filter
// and SMTP connection, the steps of the session shown to each filter in
// milter.ini order, their verdicts turned into replies, and their changes
// applied to the temp files before the next filter sees the message.
#include "receiver/milter_client.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/mailtext/address_text.h"
#include "common/net/socket_errors.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/service/throttled_warning.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "receiver/message_checks.h"
#include "receiver/milter_changes.h"
#include "receiver/milter_config.h"
#include "receiver/milter_link.h"
#include "receiver/milter_message.h"
#include "receiver/milter_packet.h"
#include "receiver/receiver_settings.h"
#include "receiver/reply_text.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

// One filter of a connection.
struct MilterFilterState {
  int index = 0;  // its place in milter.ini, from 0
  MilterFilterSpec spec;
  MilterLink link;
  std::uint32_t version = 0;
  std::uint32_t actions = 0;
  std::uint32_t protocol = 0;
  long long send_ms = 0;
  long long read_ms = 0;
  long long end_of_message_ms = 0;
  // Packets that expect no reply wait here and go with the next send.
  std::string pending;
  // It was shown the MAIL of the current transaction and has not given its
  // verdict on the message nor seen its end.
  bool in_message = false;
  // It gave its verdict on the current message: nothing more of it.
  bool message_done = false;
  // Broken while its F= flag refuses: the reply of every later step.
  std::string broken_reply;

  [[nodiscard]] bool Has(std::uint32_t flag) const { return (protocol & flag) != 0; }
};

struct MilterTable {
  std::vector<MilterFilterState> filters;
  bool discard = false;  // a filter asked to discard the current message
};

void MilterTableDeleter::operator()(MilterTable* table) const { delete table; }

namespace {

using milter::Reply;

constexpr std::string_view kRejectReply =
    "552 5.7.1 Requested mail action aborted: unconnected mail filter.\r\n";
constexpr std::string_view kTempfailReply = "450 4.3.1 Sorry. unconnected mail filter.\r\n";
// Lines of the header and body are gathered into chunks of this size.
constexpr std::size_t kBodyChunk = 14331;
// Quarantine reasons are logged up to this length.
constexpr std::size_t kMaxLoggedReason = 200;
// The warning of a filter whose socket is not a TCP one: every connection
// meets it while milter.ini names it, so it is written at most once per
// interval.
constexpr common::DWORD kEventMilterSocketFamily = 121;

common::ThrottledWarning& SocketFamilyWarning() {
  static common::ThrottledWarning warning(kEventMilterSocketFamily, common::kWriteWarningInterval);
  return warning;
}

enum class Answer { kContinue, kAccept, kDiscard, kSkip, kRefuse };

const char* ReplyName(char code) {
  switch (code) {
    case milter::kReplyAccept:
      return "F_OK";
    case milter::kReplyContinue:
      return "F_NEXT";
    case milter::kReplyDiscard:
      return "F_DISCON";
    case milter::kReplySkip:
      return "F_SKIP";
    case milter::kReplyProgress:
      return "F_EXECUTE";
    case milter::kReplyQuarantine:
      return "F_ISOLATE";
    case milter::kReplyReject:
      return "F_REJECT";
    case milter::kReplyTempfail:
      return "F_TEMP";
    case milter::kReplyReplyCode:
      return "F_RESPONSE";
    case milter::kReplyAddRcpt:
      return "F_RCPTADD";
    case milter::kReplyAddRcptPar:
      return "F_RCPTADD2";
    case milter::kReplyDelRcpt:
      return "F_RCPTDEL";
    case milter::kReplyChgFrom:
      return "F_FROMREP";
    case milter::kReplyReplBody:
      return "F_DATAMOD";
    case milter::kReplyAddHeader:
      return "F_HEADADD";
    case milter::kReplyChgHeader:
      return "F_HEADMOD";
    case milter::kReplyInsHeader:
      return "F_HEADINS";
    case milter::kCmdOptNeg:
      return "M_NEGO";
    default:
      return "F_UNKOWN";
  }
}

// The action a modification needs; 0 for a reply that is none.
std::uint32_t ActionOf(char code) {
  switch (code) {
    case milter::kReplyAddRcpt:
      return milter::kActAddRcpt;
    case milter::kReplyAddRcptPar:
      return milter::kActAddRcptPar;
    case milter::kReplyDelRcpt:
      return milter::kActDelRcpt;
    case milter::kReplyChgFrom:
      return milter::kActChangeFrom;
    case milter::kReplyReplBody:
      return milter::kActChangeBody;
    case milter::kReplyAddHeader:
    case milter::kReplyInsHeader:
      return milter::kActAddHeaders;
    case milter::kReplyChgHeader:
      return milter::kActChangeHeaders;
    default:
      return 0;
  }
}

bool IsModification(char code) { return ActionOf(code) != 0; }

std::string Format(const char* format, int index, const char* name, const std::string& rest) {
  char head[96];
  std::snprintf(head, sizeof head, format, index, name);
  return head + rest;
}

void Trace(const ClientContext& ctx, const std::string& text) { common::WriteReceiveLog(ctx.tag, text); }

// Text from a filter, fit for one log line.
std::string LoggedText(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, kMaxLoggedReason)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out;
}

std::string ErrorText(const char* call, const char* other_call, int error_number) {
  const char* name = common::SocketErrorName(error_number);
  char text[96];
  if (name != nullptr) {
    std::snprintf(text, sizeof text, "%s SOCKET_ERROR %s=%d", call, name, error_number);
  } else {
    std::snprintf(text, sizeof text, "%s SOCKET_ERROR OTHER CODE=%d", other_call, error_number);
  }
  return text;
}

// A filter that broke: it is closed, and its F= flag decides what this and
// every later step answer.
Answer Broken(MilterFilterState& f, std::string& reply) {
  f.link.Close();
  f.pending.clear();
  f.in_message = false;
  switch (f.spec.FailMode()) {
    case 'r':
      f.broken_reply = kRejectReply;
      break;
    case 't':
      f.broken_reply = kTempfailReply;
      break;
    default:
      common::DebugPrint("[MLT_ACCESS] [%d] the filter is left out.\n", f.index);
      return Answer::kContinue;
  }
  reply = f.broken_reply;
  return Answer::kRefuse;
}

// Sends the waiting packets and `packets`. False when the send failed (the
// failure is traced).
bool Flush(ClientContext& ctx, MilterFilterState& f, const char* name, const std::string& packets) {
  f.pending += packets;
  if (f.pending.empty()) return true;
  int error_number = 0;
  const std::size_t length = f.pending.size();
  const bool sent = f.link.Send(f.pending, f.send_ms, &error_number);
  f.pending.clear();
  if (!sent) {
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] send() ", f.index, name,
                      ErrorText("send()", "send()", error_number)));
    return false;
  }
  Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] send() end. len = ", f.index, name, std::to_string(length)));
  return true;
}

// Why a reply could not be read, for the trace.
std::string ReadFailureText(MilterLink::Read read, int error_number) {
  switch (read) {
    case MilterLink::Read::kTimeout:
      return "get_reply() time-out";
    case MilterLink::Read::kClosed:
      return "get_reply() connection closed";
    case MilterLink::Read::kMalformed:
      return "get_reply() malformed reply";
    default:
      return ErrorText("read()", "get_reply()", error_number);
  }
}

// A modification reply: taken into `changes` when the filter negotiated it
// and the step takes changes (the end of body); else left out and traced.
void TakeModification(ClientContext& ctx, const MilterFilterState& f, const Reply& r,
                      MilterChanges* changes) {
  std::string why;
  if ((f.actions & ActionOf(r.code)) == 0) {
    Trace(ctx,
          Format("[MLT_ACCESS] [%d] [%s] change not negotiated left out", f.index, ReplyName(r.code), {}));
  } else if (changes == nullptr) {
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] change out of place left out", f.index, ReplyName(r.code), {}));
  } else if (!changes->Take(r, &why)) {
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] change left out: ", f.index, ReplyName(r.code), why));
  }
}

// What a final reply answers for the step; a refusal leaves its reply.
Answer FinalAnswer(const Reply& r, std::string& reply) {
  switch (r.code) {
    case milter::kReplyAccept:
      return Answer::kAccept;
    case milter::kReplyDiscard:
      return Answer::kDiscard;
    case milter::kReplySkip:
      return Answer::kSkip;
    case milter::kReplyReject:
      reply = kRejectReply;
      return Answer::kRefuse;
    case milter::kReplyTempfail:
      reply = kTempfailReply;
      return Answer::kRefuse;
    case milter::kReplyReplyCode:
      return MilterReplyCodeText(r.text, reply) ? Answer::kRefuse : Answer::kContinue;
    default:
      return Answer::kContinue;
  }
}

// One command (with its macros) to one filter, and its answer. With
// `changes`, modification replies are taken into it (the end of body);
// elsewhere they are out of place and left out.
Answer Exchange(ClientContext& ctx, MilterFilterState& f, const char* name, const std::string& packets,
                bool expect_reply, long long read_ms, MilterChanges* changes, std::string& reply) {
  Trace(ctx, "[MLT_ACCESS] [" + std::to_string(f.index) + "] start");
  if (!f.link.open()) {
    if (f.broken_reply.empty()) return Answer::kContinue;
    reply = f.broken_reply;
    return Answer::kRefuse;
  }
  if (!expect_reply) {
    f.pending += packets;
    // Whatever waits goes out once it is large.
    if (f.pending.size() >= milter::kMaxPacketLength && !Flush(ctx, f, name, {})) {
      return Broken(f, reply);
    }
    return Answer::kContinue;
  }
  if (!Flush(ctx, f, name, packets)) return Broken(f, reply);

  for (;;) {
    Reply r;
    std::size_t length = 0;
    int error_number = 0;
    const MilterLink::Read read = f.link.ReadReply(read_ms, r, &length, &error_number);
    if (read != MilterLink::Read::kReply) {
      Trace(ctx,
            Format("[MLT_ACCESS] [%d] [%s] recv() ", f.index, name, ReadFailureText(read, error_number)));
      Trace(ctx, Format("[MLT_ACCESS] [%d] [%s], end status = ", f.index, name, "FALSE"));
      return Broken(f, reply);
    }
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] recv() end. len = ", f.index, ReplyName(r.code),
                      std::to_string(length)));
    if (r.code == milter::kReplyProgress) continue;  // the time-out starts again
    if (r.code == milter::kReplyQuarantine) {
      const std::string text =
          Format("[MLT_ACCESS] [%d] [%s] quarantine asked: ", f.index, name, LoggedText(r.text));
      Trace(ctx, text);
      common::DebugPrint("%s\n", text.c_str());
      continue;
    }
    if (IsModification(r.code)) {
      TakeModification(ctx, f, r, changes);
      continue;
    }
    const Answer answer = FinalAnswer(r, reply);
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s], end status = ", f.index, name,
                      answer == Answer::kRefuse ? "FALSE" : "TRUE"));
    return answer;
  }
}

// Tells a filter that the current message is given up.
void SendAbort(ClientContext& ctx, MilterFilterState& f) {
  if (!f.in_message) return;
  f.in_message = false;
  if (f.link.open() && !Flush(ctx, f, "M_ABORT", milter::Packet(milter::kCmdAbort, {}))) {
    std::string ignored;
    Broken(f, ignored);
  }
}

void AbortMessage(ClientContext& ctx, MilterTable& table) {
  for (MilterFilterState& f : table.filters) SendAbort(ctx, f);
}

// A filter whose part in the connection has ended: QUIT, then closed.
void Quit(ClientContext& ctx, MilterFilterState& f) {
  if (!f.link.open()) return;
  Flush(ctx, f, "M_DISCONN", milter::Packet(milter::kCmdQuit, {}));
  f.link.Close();
}

const std::string& MacrosSetting(char step) {
  const ReceiverSettings& s = Settings();
  return step == 'C'   ? s.milter_macros_connect
         : step == 'H' ? s.milter_macros_helo
         : step == 'M' ? s.milter_macros_env_from
         : step == 'R' ? s.milter_macros_env_rcpt
                       : s.milter_macros_eom;
}

// The packets of a step: its macros (with MILTERMACRO), then the command.
std::string StepPackets(const ClientContext& ctx, char step, const std::string& command,
                        std::string_view recipient, const char*& trace_name, const char* plain_name,
                        const char* macro_name) {
  std::string packets;
  if (Settings().milter_macro != 0) {
    packets = milter::MacroPacket(step, BuildMacros(ctx, MacrosSetting(step), step, recipient));
  }
  trace_name = packets.empty() ? plain_name : macro_name;
  return packets + command;
}

struct EnvelopeStep {
  char letter;
  const char* name;        // trace name
  const char* macro_name;  // trace name with macros
  std::uint32_t no_step;   // the protocol flag that leaves the step out
  std::uint32_t no_reply;  // the protocol flag that leaves its reply out
  bool message_level;      // part of a transaction (MAIL, RCPT)
};

constexpr EnvelopeStep kConnectStep{
    'C', "M_CONNECT", "M_MACRO+M_CONNECT", milter::kNoConnect, milter::kNoReplyConnect, false};
constexpr EnvelopeStep kHeloStep{'H',  "M_HELO", "M_MACRO+M_HELO", milter::kNoHelo, milter::kNoReplyHelo,
                                 false};
constexpr EnvelopeStep kMailStep{'M', "M_FROM", "M_MACRO+M_FROM", milter::kNoMail, milter::kNoReplyMail,
                                 true};
constexpr EnvelopeStep kRcptStep{'R', "M_RCPT", "M_MACRO+M_RCPT", milter::kNoRcpt, milter::kNoReplyRcpt,
                                 true};

// CONNECT, HELO, MAIL or RCPT to every filter in order. 0 with the reply
// set when one refuses.
int RunEnvelopeStep(ClientContext& ctx, const EnvelopeStep& step, const std::string& command,
                    std::string_view recipient = {}) {
  MilterTable& table = *ctx.milter;
  for (MilterFilterState& f : table.filters) {
    if (!f.link.open() && f.broken_reply.empty()) continue;
    if (step.message_level) {
      if (table.discard) return 1;
      if (f.message_done) continue;
      if (step.letter == 'M') f.in_message = true;
    }
    if (f.link.open() && f.Has(step.no_step)) continue;
    const char* name = step.name;
    const std::string packets =
        StepPackets(ctx, step.letter, command, recipient, name, step.name, step.macro_name);
    std::string reply;
    const Answer answer = Exchange(ctx, f, name, packets, !f.Has(step.no_reply), f.read_ms, nullptr, reply);
    switch (answer) {
      case Answer::kContinue:
      case Answer::kSkip:
        break;
      case Answer::kAccept:
        if (step.message_level) {
          f.message_done = true;
          f.in_message = false;
        } else {
          Quit(ctx, f);
        }
        break;
      case Answer::kDiscard:
        if (step.message_level) {
          f.message_done = true;
          f.in_message = false;
          table.discard = true;
          return 1;
        }
        Quit(ctx, f);
        break;
      case Answer::kRefuse:
        SetReply(ctx, reply);
        if (step.letter == 'M') {
          // The transaction ends here for every filter.
          f.in_message = false;
          AbortMessage(ctx, table);
        }
        return 0;
    }
  }
  return 1;
}

// The family letter, address text and port CONNECT announces.
void ClientAddress(const ClientContext& ctx, char& family, std::string& address) {
  address = ctx.client_address_text;
  family = address.find(':') == std::string::npos ? '4' : '6';
  // An IPv4 client on an IPv6 socket is an IPv4 client.
  constexpr std::string_view kMapped = "::ffff:";
  if (family == '6' && address.size() > kMapped.size() &&
      platform::NameEqualNoCase(address.substr(0, kMapped.size()), kMapped) &&
      address.find('.') != std::string::npos) {
    address.erase(0, kMapped.size());
    family = '4';
  }
}

// Negotiates with a filter just connected. False when the exchange broke.
bool Negotiate(ClientContext& ctx, MilterFilterState& f) {
  Trace(ctx, "[MLT_ACCESS] [" + std::to_string(f.index) + "] start");
  if (!Flush(ctx, f, "M_NEGO",
             milter::OptNegPacket(milter::kVersion, milter::kOfferedActions, milter::kOfferedProtocol))) {
    return false;
  }
  Reply r;
  std::size_t length = 0;
  int error_number = 0;
  if (f.link.ReadReply(f.read_ms, r, &length, &error_number) != MilterLink::Read::kReply ||
      r.code != milter::kCmdOptNeg) {
    Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] recv() ", f.index, "M_NEGO",
                      ErrorText("read()", "get_reply()", error_number)));
    return false;
  }
  Trace(ctx, Format("[MLT_ACCESS] [%d] [%s] recv() end. len = ", f.index, "M_NEGO", std::to_string(length)));
  common::DebugPrint("[NEGOTIATION] [%08x] [%08x] [%08x] [%08x]\n", static_cast<unsigned>(length), r.version,
                     r.actions, r.protocol);
  f.version = r.version;
  // What the filter asks beyond what was offered is not carried out.
  f.actions = r.actions & milter::kOfferedActions;
  f.protocol = r.protocol & milter::kOfferedProtocol;
  if (r.version == 0 && r.actions == 0 && r.protocol == 0) f.link.Close();
  return true;
}

// The header fields, end of header and body of the temp message to one
// filter, then the end of body; its changes go to `changes`.
Answer ShowMessage(ClientContext& ctx, MilterFilterState& f, MilterChanges& changes, std::string& reply) {
  Answer a = Answer::kContinue;
  if (!f.Has(milter::kNoData)) {
    a = Exchange(ctx, f, "M_DATA", milter::Packet(milter::kCmdData, {}), !f.Has(milter::kNoReplyData),
                 f.read_ms, nullptr, reply);
    if (a != Answer::kContinue && a != Answer::kSkip) return a;
  }
  SpoolMessageHead head;
  if (!ReadMessageHead(ctx.temp_msg_path, head)) {
    reply = kLocalErrorReply;
    return Answer::kRefuse;
  }
  const bool leading_space = f.Has(milter::kHeaderLeadingSpace);
  if (!f.Has(milter::kNoHeaders)) {
    std::string name;
    std::string value;
    for (const SpoolHeaderField& field : head.fields) {
      FieldForFilter(field, leading_space, name, value);
      // A field too long for one packet is cut.
      const std::size_t room = milter::kMaxPacketLength - 3 - std::min(name.size(), std::size_t{256});
      if (name.size() > 256) name.resize(256);
      if (value.size() > room) value.resize(room);
      a = Exchange(ctx, f, "M_HEADER", milter::HeaderPacket(name, value), !f.Has(milter::kNoReplyHeader),
                   f.read_ms, nullptr, reply);
      if (a != Answer::kContinue && a != Answer::kSkip) return a;
    }
  }
  if (!f.Has(milter::kNoEndOfHeaders)) {
    a = Exchange(ctx, f, "M_EOH", milter::Packet(milter::kCmdEndOfHeaders, {}),
                 !f.Has(milter::kNoReplyEndOfHeaders), f.read_ms, nullptr, reply);
    if (a != Answer::kContinue && a != Answer::kSkip) return a;
  }
  if (!f.Has(milter::kNoBody)) {
    SpoolBodyReader body(ctx.temp_msg_path, head);
    std::string chunk;
    while (body.Next(kBodyChunk, chunk)) {
      a = Exchange(ctx, f, "M_BODY", milter::Packet(milter::kCmdBody, chunk), !f.Has(milter::kNoReplyBody),
                   f.read_ms, nullptr, reply);
      if (a == Answer::kSkip) break;  // the rest of the body is not wanted
      if (a != Answer::kContinue) return a;
    }
  }
  const char* name = "M_EOM";
  const std::string packets =
      StepPackets(ctx, 'E', milter::Packet(milter::kCmdEndOfBody, {}), {}, name, "M_EOM", "M_MACRO+M_EOM");
  return Exchange(ctx, f, name, packets, true, f.end_of_message_ms, &changes, reply);
}

// The end of a message that a filter refused or discarded, or whose
// changes could not be written: the other filters forget it, and its files
// go, as nothing else will take them.
void EndMessage(ClientContext& ctx, MilterTable& table) {
  AbortMessage(ctx, table);
  table.discard = false;
  DropSessionFile(ctx.work.msg, ctx.temp_msg_path);
  DropSessionFile(ctx.work.rcp, ctx.temp_rcp_path);
}

int Discard(ClientContext& ctx, MilterTable& table) {
  EndMessage(ctx, table);
  SetReply(ctx, std::string(kMessageReceivedReply));
  ctx.accepted = true;
  return 0;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> BuildMacros(const ClientContext& ctx, std::string_view names,
                                                             char step, std::string_view recipient) {
  std::vector<std::pair<std::string, std::string>> macros;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    std::string_view name = names.substr(0, comma);
    names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string value;
    if (name == "j") {
      value = ctx.local_name;
    } else if (name == "{client_addr}") {
      value = ctx.client_address_text;
    } else if (name == "{mail_addr}" && step == 'M') {
      value = ctx.transaction.sender;
    } else if (name == "{mail_host}" && step == 'M') {
      value = std::string(common::DomainOf(ctx.transaction.sender));
    } else if (name == "{rcpt_addr}" && step == 'R') {
      value = std::string(recipient);
    } else if (name == "{rcpt_host}" && step == 'R') {
      value = std::string(common::DomainOf(recipient));
    } else if (name == "i" && step == 'E') {
      value = common::MessageName(ctx.msg_number);
    } else {
      continue;
    }
    macros.emplace_back(std::string(name), std::move(value));
  }
  return macros;
}

bool MilterReplyCodeText(std::string_view text, std::string& reply) {
  if (text.size() < 3 || (text[0] != '4' && text[0] != '5')) return false;
  const std::string_view code = text.substr(0, 3);
  for (char c : code) {
    if (c < '0' || c > '9') {
      reply = text[0] == '4' ? kTempfailReply : kRejectReply;
      return true;
    }
  }
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && line.substr(0, 3) == code &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '-')) {
      line.remove_prefix(line.size() == 3 ? 3 : 4);
    }
    std::string clean;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto u = static_cast<unsigned char>(line[i]);
      if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
      clean += (u < 0x20 || u == 0x7f) ? ' ' : line[i];
    }
    lines.push_back(std::move(clean));
  }
  reply.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    reply += std::string(code) + (i + 1 < lines.size() ? "-" : " ") + lines[i] + "\r\n";
  }
  return true;
}

int MilterOpen(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  ctx.milter.reset(new MilterTable());
  const std::vector<MilterFilterSpec> specs =
      ReadMilterIni(platform::PathNoCase(s.program_folder, "milter.ini"));
  int index = 0;
  for (const MilterFilterSpec& spec : specs) {
    MilterFilterState f;
    f.index = index++;
    f.spec = spec;
    f.send_ms = EffectiveMs(spec.send, kDefaultSendMs);
    f.read_ms = EffectiveMs(spec.read, kDefaultReadMs);
    f.end_of_message_ms = EffectiveMs(spec.end_of_message, kDefaultEndOfMessageMs);
    std::string error;
    int error_code = 0;
    MilterLink::Open opened = MilterLink::Open::kUnresolved;
    if (spec.family == "inet" || spec.family == "inet6") {
      opened = f.link.Connect(spec.family, spec.host, spec.port, EffectiveMs(spec.connect, kDefaultConnectMs),
                              &error_code, &error);
    } else {
      // The client connects over TCP only: a filter on another kind of
      // socket cannot be reached, and its F= flag decides as for any
      // filter that cannot be reached.
      error = "not a TCP socket";
      opened = MilterLink::Open::kUnreachable;
      SocketFamilyWarning().Report("The mail filter socket \"" + spec.family + ":" + spec.port +
                                   "\" is not a TCP socket (inet or inet6): the filter cannot be reached.");
    }
    if (opened == MilterLink::Open::kUnresolved) {
      common::DebugPrint("Cannot resolve address [%s] and port [%s], error %d: %s\n", spec.host.c_str(),
                         spec.port.c_str(), error_code, error.c_str());
      continue;
    }
    if (opened == MilterLink::Open::kOk && !Negotiate(ctx, f)) {
      f.link.Close();
      opened = MilterLink::Open::kUnreachable;
    }
    if (opened == MilterLink::Open::kUnreachable) {
      Trace(ctx, "[MLT_ACCESS] [" + std::to_string(f.index) + "] connect() " + error);
      // A filter that must not be passed by keeps the client out.
      if (!spec.fail_flag.empty()) {
        ctx.milter.reset();
        return 0;
      }
      continue;
    }
    ctx.milter->filters.push_back(std::move(f));
  }
  return 1;
}

int MilterConnect(ClientContext& ctx) {
  if (!ctx.milter) return 1;
  char family = '4';
  std::string address;
  ClientAddress(ctx, family, address);
  return RunEnvelopeStep(ctx, kConnectStep,
                         milter::ConnectPacket(ctx.client_host_name, family, ctx.client_port, address));
}

int MilterHelo(ClientContext& ctx) {
  if (!ctx.milter) return 1;
  // A new HELO ends any transaction.
  AbortMessage(ctx, *ctx.milter);
  return RunEnvelopeStep(ctx, kHeloStep, milter::StringPacket(milter::kCmdHelo, ctx.helo_name));
}

int MilterMailFrom(ClientContext& ctx) {
  if (!ctx.milter) return 1;
  MilterTable& table = *ctx.milter;
  // A transaction that ended without its message ends for the filters now.
  AbortMessage(ctx, table);
  table.discard = false;
  for (MilterFilterState& f : table.filters) f.message_done = false;
  return RunEnvelopeStep(ctx, kMailStep,
                         milter::StringPacket(milter::kCmdMail, "<" + ctx.transaction.sender + ">"));
}

int MilterRcptTo(ClientContext& ctx, std::string_view recipient) {
  if (!ctx.milter) return 1;
  return RunEnvelopeStep(
      ctx, kRcptStep, milter::StringPacket(milter::kCmdRcpt, "<" + std::string(recipient) + ">"), recipient);
}

int MilterEndOfMessage(ClientContext& ctx) {
  if (!ctx.milter) return 1;
  MilterTable& table = *ctx.milter;
  // A text too large was not stored whole: the end of data refuses it.
  if (ctx.size_exceeded) {
    AbortMessage(ctx, table);
    return 1;
  }
  if (table.discard) return Discard(ctx, table);

  const std::string base = Settings().temp_folder + common::MessageName(ctx.msg_number);
  const MilterWorkFiles files{ctx.temp_rcp_path, ctx.temp_msg_path, common::SpoolFileName(base, ".MFG")};
  for (MilterFilterState& f : table.filters) {
    if (!f.link.open() && f.broken_reply.empty()) continue;
    if (f.message_done) continue;
    MilterChanges changes(common::SpoolFileName(base, ".MMG"));
    std::string reply;
    const Answer answer = ShowMessage(ctx, f, changes, reply);
    f.in_message = false;
    f.message_done = true;
    switch (answer) {
      case Answer::kDiscard:
        return Discard(ctx, table);
      case Answer::kRefuse:
        EndMessage(ctx, table);
        SetReply(ctx, reply);
        return 0;
      case Answer::kContinue:
      case Answer::kAccept:
      case Answer::kSkip:
        break;
    }
    if (changes.empty()) continue;
    if (!ApplyMilterChanges(changes, files)) {
      Trace(ctx, "[MLT_ACCESS] [" + std::to_string(f.index) + "] changes not written");
      EndMessage(ctx, table);
      SetReply(ctx, std::string(kLocalErrorReply));
      return 0;
    }
    if (changes.sender().has_value()) {
      ctx.transaction.sender = *changes.sender();
      ctx.transaction.null_sender = ctx.transaction.sender.empty();
    }
  }
  return 1;
}

void MilterAbort(ClientContext& ctx) {
  if (ctx.milter) AbortMessage(ctx, *ctx.milter);
}

void MilterClose(ClientContext& ctx) {
  if (!ctx.milter) return;
  for (MilterFilterState& f : ctx.milter->filters) {
    SendAbort(ctx, f);
    Quit(ctx, f);
  }
  ctx.milter.reset();
}

}  // namespace orvel::receiver
