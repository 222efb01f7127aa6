// CAPABILITY: the extensions and the AUTHENTICATE mechanisms offered.
#include <vector>

#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"

namespace orvel::imap4 {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// ImapAuthType's mechanism names: at most four, the fourth taking the rest
// of the text; runs of separators count as one.
std::vector<std::string> Mechanisms(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    if (pos >= text.size()) break;
    std::size_t end = pos;
    if (out.size() == 3) {
      end = text.size();
      while (end > pos && IsSeparator(text[end - 1])) --end;
    } else {
      while (end < text.size() && !IsSeparator(text[end])) ++end;
    }
    out.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace

int Imap4Capability(ClientContext& ctx) {
  const Imap4Settings& s = Settings();
  std::string line = "* CAPABILITY IMAP4 IMAP4rev1 ";
  if (StartTlsOffered(ctx)) line += "STARTTLS ";
  if (s.idle_cmd != 0) line += "IDLE ";
  // UIDPLUS (RFC 4315): APPENDUID and COPYUID in the replies, UID EXPUNGE.
  line += "UIDPLUS NAMESPACE";
  for (const std::string& mechanism : Mechanisms(s.imap_auth_type)) line += " AUTH=" + mechanism;
  ctx.reply = line + "\r\n";
  put_reply(ctx, true);
  ctx.reply = CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
