/*
 * Replaces the sender and recipients of a received temp message by their alias addresses when the
 * route text of an alias calls for it. The ClientContext overload gathers settings and paths; the
 * other one reads the envelope, decides whether to convert, builds the new lines with a matching
 * list of header rewrites, and applies the rewrites to the message before it replaces the
 * envelope. New text goes to a work file first, which then takes the original's place by rename.
 */
#include "receiver/lgwan.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "common/lists/alias_lookup.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/match.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"
#include "receiver/client_context.h"
#include "receiver/gateway_table.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

// Characters that may stand inside an address: a match must not be
// bordered by one of them.
bool IsAddressChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~.@").find(c) != std::string_view::npos;
}

std::size_t FindNoCaseFrom(std::string_view text, std::string_view word, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const std::size_t at = platform::FindNoCase(text.substr(from), word);
  return at == std::string_view::npos ? at : from + at;
}

// The alias of an address's local part (with its domain): true with the
// target and the route text when one matches.
bool AliasOf(std::string_view address, std::string& target, std::string& route) {
  return common::GetAddressAlias(address, target, &route) != 0;
}

// Replaces `target` by `source` by rename (the work files share a folder).
bool ReplaceFile(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::rename(source, target, ec);
  if (ec) {
    // The work file is dropped and the target stays as it was. This call overwrites ec, so the
    // failure is returned outright.
    fs::remove(source, ec);
    return false;
  }
  return true;
}

using File = platform::UniqueFile;

// One line of a file, its line end included; false at the end.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

}  // namespace

bool ReplaceWholeAddress(std::string& line, std::string_view old_address, std::string_view new_address) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = FindNoCaseFrom(line, old_address, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + old_address.size();
    const bool left_ok = at == 0 || !IsAddressChar(line[at - 1]);
    const bool right_ok = end >= line.size() || !IsAddressChar(line[end]);
    if (left_ok && right_ok) {
      line.replace(at, old_address.size(), new_address);
      return true;
    }
    from = at + 1;
  }
}

bool RewriteHeaderAddresses(const LgwanFiles& files, const std::vector<HeaderRewrite>& rewrites) {
  if (rewrites.empty()) return true;
  File in(std::fopen(files.msg.c_str(), "rb"));
  if (!in) return false;
  File out(std::fopen(files.msl.c_str(), "wb"));
  if (!out) return false;
  // Only the lines' kinds and fields are wanted; a line of no field is
  // copied as it stands and the header goes on.
  common::HeaderReader header(common::HeaderLimits{0, 0, false});
  std::string line;
  bool ok = true;
  while (ReadLine(in.get(), line)) {
    if (!header.ended()) {
      header.Line(line);
      // Completed fields are drawn out and dropped: the rewriting works on the raw line, so all
      // other bytes of the message are copied unchanged.
      for (common::HeaderField done; header.Next(done);) {
      }
      if (!header.ended()) {
        // The lower-case name of the field the line belongs to, with its
        // colon.
        const std::string& name = header.current_name();
        const std::string field = name.empty() ? std::string() : platform::LowerCopy(name) + ":";
        for (const HeaderRewrite& r : rewrites) {
          for (const std::string& name : r.fields) {
            if (field == name) ReplaceWholeAddress(line, r.old_address, r.new_address);
          }
        }
      }
    }
    if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size()) ok = false;
  }
  // ReadLine returns false for a read error as for the end of the file; without this test a
  // truncated copy would replace the message.
  if (std::ferror(in.get()) != 0) ok = false;
  if (std::fflush(out.get()) != 0) ok = false;
  // release gives up ownership so that the stream is closed once, and the result counts because a
  // write error may show only at the close.
  if (std::fclose(out.release()) != 0) ok = false;
  in.reset();
  if (!ok) {
    std::error_code ec;
    fs::remove(files.msl, ec);
    return false;
  }
  return ReplaceFile(files.msl, files.msg);
}

void ConvertLgwanAddresses(const LgwanConfig& config, const LgwanFiles& files,
                           std::string_view client_address) {
  if (!config.lgwan || config.mailbox == nullptr) return;
  const common::MailboxSettings& mb = *config.mailbox;
  std::vector<std::string> lines;
  // Index 1 holds the sender and 2 onward the recipients; an envelope without a sender line is
  // left alone.
  if (!common::ReadRcpLines(files.rcp, lines) || lines.size() < 2) return;
  const std::string sender = common::SenderOf(lines[1]);

  // The sender's alias and its route.
  std::string new_sender = sender;
  std::string sender_route;
  const bool sender_alias = !common::DomainOf(sender).empty() && AliasOf(sender, new_sender, sender_route);
  // Without an alias the sender stands for itself, whatever the look-up left in new_sender.
  if (!sender_alias) new_sender = sender;

  bool gateway_match = false;
  bool convert = false;
  bool recipient_side = false;
  // The text after the comma is a pattern for gateway hosts. With "2,gw1", one recipient routed to
  // gw1 sets gateway_match and so leads to conversion; with "0,gw1" the same match prevents it.
  if (sender_alias && sender_route.size() >= 2 && sender_route[1] == ',') {
    const std::string pattern = sender_route.substr(2);
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const common::ParsedRecipient parsed = common::ParseRecipientLine(lines[i]);
      if (!parsed.written) continue;
      const std::string& rcpt = parsed.value;
      const std::string domain(common::DomainOf(rcpt));
      if (domain.empty()) continue;
      std::string target;
      std::string route;
      // A recipient whose alias leads to a local domain does not count towards the gateway match.
      if (AliasOf(rcpt, target, route) && common::IsLocalDomain(mb, target) != 0) continue;
      std::string host;
      int port = 25;
      bool tls = false;
      if (ReadGatewayTable(config.gateway_file, domain, rcpt, host, port, tls, config.second) != 0 &&
          common::MatchAddressPattern(pattern, host) != 0) {
        gateway_match = true;
        break;
      }
    }
  } else if (common::IsLocalDomain(mb, new_sender) == 0) {
    // For a sender that is not local the recipients decide: one alias with a local target, and a
    // route of "0," and a pattern that matches the client address, is enough.
    for (std::size_t i = 2; i < lines.size() && !convert; ++i) {
      const common::ParsedRecipient parsed = common::ParseRecipientLine(lines[i]);
      if (!parsed.written) continue;
      const std::string& rcpt = parsed.value;
      std::string target;
      std::string route;
      if (!AliasOf(rcpt, target, route)) continue;
      if (common::IsLocalDomain(mb, target) == 0) continue;
      if (route.size() >= 2 && route[0] == '0' && route[1] == ',' &&
          common::MatchAddressPattern(route.substr(2), client_address) != 0) {
        convert = true;
        recipient_side = true;
      }
    }
  }
  // A route beginning with 0 or 2 overrides the recipients' result. A bare "0" leaves
  // gateway_match false and so converts; a bare "2" does not.
  if (sender_alias && !sender_route.empty()) {
    if (sender_route[0] == '0') convert = !gateway_match;
    if (sender_route[0] == '2') convert = gateway_match;
  }
  if (!convert) return;

  std::vector<std::string> out;
  std::vector<HeaderRewrite> rewrites;
  out.push_back(lines[0]);
  out.push_back(common::ReturnPathLine(new_sender));
  if (new_sender != sender) rewrites.push_back({{"from:"}, sender, new_sender});
  // Recipients are changed only when the new sender is local or a recipient's own route started
  // the conversion; otherwise their lines are copied.
  const bool rewrite_recipients = common::IsLocalDomain(mb, new_sender) != 0 || recipient_side;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const common::ParsedRecipient parsed = common::ParseRecipientLine(lines[i]);
    std::string target;
    std::string route;
    // Each recipient line gives one output line, so order and number stay the same; a line that
    // fails a condition is kept as it stands.
    if (rewrite_recipients && parsed.written && AliasOf(parsed.value, target, route) && !route.empty() &&
        route[0] == '0' && common::IsLocalDomain(mb, target) != 0) {
      out.push_back(common::RecipientLine(target));
      rewrites.push_back({{"to:", "cc:"}, parsed.value, target});
    } else {
      out.push_back(lines[i]);
    }
  }
  if (config.change_header) RewriteHeaderAddresses(files, rewrites);
  if (common::PublishRcpLines(files.rcl, out)) {
    ReplaceFile(files.rcl, files.rcp);
  }
}

void ConvertLgwanAddresses(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  LgwanConfig config;
  config.lgwan = s.lgwan != 0;
  if (!config.lgwan || ctx.temp_rcp_path.empty()) return;
  config.change_header = s.lgwan_chg_header != 0;
  config.mailbox = &s.mailbox;
  config.gateway_file = platform::PathNoCase(s.program_folder, "gateway.dat");
  // The second is taken once, so the table look-ups for all recipients of this message use the
  // same value.
  config.second = CurrentSecond();
  LgwanFiles files;
  files.rcp = ctx.temp_rcp_path;
  files.msg = ctx.temp_msg_path;
  // Both work names come from the envelope's path and differ only in extension, which keeps them
  // in its folder for the rename.
  files.rcl = common::WithExtension(ctx.temp_rcp_path, common::kRewrittenEnvelopeExtension);
  files.msl = common::WithExtension(ctx.temp_rcp_path, common::kRewrittenMessageExtension);
  ConvertLgwanAddresses(config, files, ctx.client_address_text);
}

}  // namespace orvel::receiver
