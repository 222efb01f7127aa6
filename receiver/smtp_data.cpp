// DATA: creates the message file with its trace header (the built-in
// Received field or the header.dat template), adds the carbon copies to the
// envelope and answers 354; the body loop then appends the text.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "common/mailtext/rfc822_date.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "receiver/address_check.h"
#include "receiver/carbon_copy.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/trace_header.h"

namespace orvel::receiver {

namespace {

TraceValues SessionTraceValues(const ClientContext& ctx) {
  TraceValues v;
  v.sender = ctx.transaction.sender;
  v.colon_flag = ctx.transaction.colon_flag;
  v.tls_info = ctx.connection.tls() ? ctx.tls_description : std::string();
  v.client_address = ctx.client_address_text;
  v.client_host = ctx.client_host_name;
  v.local_name = ctx.local_name;
  v.helo_name = ctx.helo_name;
  v.date_text = ctx.date_text;
  v.msg_number = ctx.msg_number;
  return v;
}

// The envelope's recipients and how many of them the address check takes.
void CountRecipients(const ClientContext& ctx, TraceValues& v) {
  std::vector<std::string> lines;
  if (ctx.work.rcp.fd.valid()) {
    common::ReadRcpLines(ctx.work.rcp.fd.get(), lines);
  } else {
    common::ReadRcpLines(ctx.temp_rcp_path, lines);
  }
  v.recipients = common::RcpRecipients(lines);
  for (const std::string& recipient : v.recipients) {
    std::string address = recipient;
    if (CheckAddress(address, nullptr, ctx.local_address_text, nullptr, nullptr, nullptr, nullptr, nullptr,
                     ctx.tag) != 0) {
      ++v.local_recipients;
    }
  }
}

}  // namespace

// WriteHeaderTemplate: the trace header from header.dat; 0 when there is
// no template (or only comments), so the built-in header is written.
int WriteHeaderTemplate(ClientContext& ctx, std::string& out) {
  ctx.transaction.kept_reply_to.clear();
  ctx.transaction.kept_sender.clear();
  ctx.transaction.kept_return_path.clear();
  std::string text;
  if (!platform::ReadKeptFile(std::filesystem::path(Settings().program_folder), "header.dat", text)) {
    return 0;
  }
  TraceValues values = SessionTraceValues(ctx);
  CountRecipients(ctx, values);
  const TraceHeader header = ExpandHeaderTemplate(text, values);
  if (!header.template_used) return 0;
  ctx.transaction.kept_reply_to = header.kept_reply_to;
  ctx.transaction.kept_sender = header.kept_sender;
  ctx.transaction.kept_return_path = header.kept_return_path;
  out = header.text;
  return 1;
}

int HandleData(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  if (ctx.state == kStateData) {
    ctx.command_line.clear();
    return 0;
  }
  const std::string& line = ctx.command_line;
  if (line.size() != 6 && line.size() > 4 && line.find_first_not_of(" \r\n", 4) != std::string::npos) {
    SetReply(ctx, UnknownCommandReply(line));
    ctx.command_line.clear();
    return 0;
  }
  if (ctx.state != kStateRcpt || ctx.temp_msg_path.empty()) {
    ctx.state = kStateNoRcpt;
    SetReply(ctx, "503 5.0.0 Need RCPT (recipient)\r\n");
    ctx.command_line.clear();
    return 0;
  }

  // Kept open for the text that follows (the body loop appends through it).
  const bool made = MakeSessionFile(ctx.work.msg, ctx.temp_msg_path);
  ctx.state = kStateData;
  ctx.still_writing = true;
  ctx.date_text = common::MakeRfc822Date(&ctx.session_time);
  ctx.file_bytes = 0;
  if (made) {
    std::string header;
    if (WriteHeaderTemplate(ctx, header) == 0) header = BuiltInTraceHeader(SessionTraceValues(ctx));
    if (AppendToSessionFile(ctx.work.msg, header)) {
      ctx.file_bytes = header.size();
    } else {
      ctx.disk_ok = false;
    }
  }

  AddCarbonCopies(ctx.temp_rcp_path, s.mail_in_copy, ctx.transaction.sender, ctx.client_address_text,
                  std::filesystem::path(s.program_folder) / "ccdisableip.dat");

  SetReply(ctx, "354 Start mail input;id <" + common::MessageName(ctx.msg_number) +
                    "> end with <CRLF>.<CRLF>\r\n");
  ctx.command_line.clear();
  SendReply(ctx, 1);
  return 1;
}

}  // namespace orvel::receiver
