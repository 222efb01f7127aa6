/*
 * Answers VRFY from the address check and EXPN from the list members, unless the vrfy setting is
 * 0, which turns both into a fixed reply. Each handler first sets a 550 for a missing argument and
 * replaces it once an argument is found. EXPN goes over the list twice, first to count and then to
 * send, and its last member is left as the session's reply.
 */
#include "receiver/smtp_verify.h"

#include "common/lists/mailbox_keys.h"
#include "common/lists/mailing_list.h"
#include "common/mailtext/smtp_path.h"
#include "common/settings/settings_access.h"
#include "mirror/reserved_name.h"
#include "receiver/address_check.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"

namespace orvel::receiver {

namespace {

// The argument of VRFY or EXPN: the text after the first blank of the line
// cut at its first CR or LF; false when the line has no blank.
bool Argument(std::string_view line, std::string& argument) {
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  // Just one blank is skipped: "EXPN  staff" yields " staff" with its second blank. "VRFY " yields
  // true with an empty argument, which is why the callers also test for empty.
  argument = std::string(line.substr(blank + 1));
  return true;
}

// A mirrored member named "<prefix><device name>@domain" is shown without
// the prefix that made it usable as a file name.
std::string WithoutReservedPrefix(const std::string& member) {
  const std::string prefix = mirror::ReservedWords();
  const std::size_t at = member.find('@');
  if (prefix.empty() || at == std::string::npos || !member.starts_with(prefix)) return member;
  std::string rest = member.substr(prefix.size());
  // A member that merely begins with the prefix keeps its full name; the rest has to be a reserved
  // device name before the prefix is dropped.
  if (!mirror::IsReservedDeviceName(rest)) return member;
  return rest;
}

}  // namespace

std::vector<std::string> ListMembersOf(std::string_view name) {
  const std::string key = common::ListKeyOf(name);
  if (key.empty()) return {};
  std::vector<std::string> members = common::ListMemberNames(key + "\\Members");
  if (common::Clustering() != 0) {
    for (std::string& member : members) member = WithoutReservedPrefix(member);
  }
  return members;
}

std::size_t ExpandListMembers(ClientContext* ctx, int send, std::size_t count, std::string_view name) {
  (void)count;  // the listing is taken anew; its own length decides the last line
  const std::vector<std::string> members = ListMembersOf(name);
  // For members a and b, "250-<a>" goes out on the connection at once and "250 2.0.0 <b>" becomes
  // the reply, so the final line has to be sent after this call. An empty list sets no reply and
  // leaves the earlier one in place.
  if (send != 0 && ctx != nullptr) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size()) {
        ctx->connection.Send("250-<" + members[i] + ">\r\n");
      } else {
        SetReply(*ctx, "250 2.0.0 <" + members[i] + ">\r\n");
      }
    }
  }
  return members.size();
}

int HandleVrfy(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  std::string argument;
  if (s.vrfy == 0) {
    SetReply(ctx, "252 2.0.0 Cannot VRFY user; try RCPT to attempt delivery\r\n");
  } else {
    SetReply(ctx, "550 5.1.1 <> ... User unknown.\r\n");
    if (Argument(ctx.command_line, argument) && !argument.empty()) {
      ctx.vrfy_domain = 0;
      ctx.vrfy_argument = argument;
      // The check works on a copy; the replies below quote ctx.vrfy_argument as the client typed
      // it.
      std::string address = argument;
      ctx.vrfy_result = CheckAddress(address, nullptr, ctx.local_address_text, &ctx.vrfy_domain, nullptr,
                                     nullptr, nullptr, &ctx.full_name, ctx.tag);
      if (ctx.vrfy_result != 0 && ctx.vrfy_domain != 0) {
        std::string full = ctx.full_name;
        // The text is cut at the first ">" before a leading "<" is removed, so "<Ann Lee> x"
        // becomes "Ann Lee".
        const std::size_t close = full.find('>');
        if (close != std::string::npos) full.resize(close);
        if (full.starts_with('<')) full.erase(0, 1);
        SetReply(ctx, "250 2.0.0 " + full + " <" + common::SmtpQuoted(ctx.vrfy_argument) + ">\r\n");
      } else {
        SetReply(ctx, "550 5.1.1 <" + common::SmtpQuoted(ctx.vrfy_argument) + "> ... User unknown.\r\n");
      }
    }
  }
  ctx.command_line.clear();
  return 1;
}

int HandleExpn(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  std::string argument;
  if (s.vrfy == 0) {
    SetReply(ctx, "502 5.3.3 Command isn't implemented.\r\n");
  } else {
    SetReply(ctx, "550 5.1.1 <> ... User unknown.\r\n");
    if (Argument(ctx.command_line, argument) && !argument.empty()) {
      // The counting pass decides between the listing and the 550 before any line goes out, since
      // a "250-" line that was already sent could not be taken back.
      const std::size_t members = ExpandListMembers(nullptr, 0, 0, argument);
      if (members > 0) {
        ExpandListMembers(&ctx, 1, members, argument);
      } else {
        SetReply(ctx, "550 5.1.1 That is a user name, not a mailing list\r\n");
      }
    }
  }
  ctx.command_line.clear();
  return 1;
}

}  // namespace orvel::receiver
