/*
 * Answers HELO and EHLO through one routine that drops the open transaction, sets the new state
 * and builds the reply. EHLO adds one line for each extension the settings and the connection
 * allow. The name the client gave is stored before the milter is asked, and a milter result of 0
 * takes the state back to greeted.
 */
#include <string>
#include <vector>

#include "receiver/milter_client.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

bool IsNo(std::string_view text) {
  return text.size() == 2 && (text[0] == 'n' || text[0] == 'N') && (text[1] == 'o' || text[1] == 'O');
}

// The first word after the verb: the text after the first blank up to the
// next CR, LF or blank, at most 255 characters.
std::string HeloName(std::string_view line) {
  // "EHLO mail extra\r\n" gives "mail"; a line without a blank, or with two blanks after the verb,
  // gives an empty name.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  std::string_view name = line.substr(blank + 1);
  const std::size_t end = name.find_first_of(" \r\n");
  if (end != std::string_view::npos) name = name.substr(0, end);
  if (name.size() > kMaxHeloName) name = name.substr(0, kMaxHeloName);
  return std::string(name);
}

int Hello(ClientContext& ctx, bool extended) {
  const ReceiverSettings& s = Settings();
  ForgetTransaction(ctx);
  ctx.helo_name.clear();
  ctx.state = extended ? kStateEhlo : kStateHelo;

  std::vector<std::string> lines;
  lines.push_back("250 " + ctx.local_name + " Hello [" + ctx.client_address_text + "], pleased to meet you");
  if (extended) {
    if (s.eight_bit_mime != 0) lines.emplace_back("250 8BITMIME");
    if (s.mail_in_max_size != 0) {
      lines.push_back("250 SIZE " + std::to_string(static_cast<long>(s.mail_in_max_size)));
    }
    // Not offered inside TLS; otherwise cert_by_address is enough, or used_starttls while
    // tls_active is unset.
    const bool offer_starttls =
        !ctx.connection.tls() && (ctx.cert_by_address != 0 || (s.used_starttls != 0 && !ctx.tls_active));
    if (offer_starttls) lines.emplace_back("250 STARTTLS");
    if (!s.smtp_auth_mode.empty() && !IsNo(s.smtp_auth_mode)) {
      lines.push_back("250 AUTH " + s.smtp_auth_mode);
    }
  }
  std::string reply;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Index 3 is the blank after "250"; all lines but the last get "250-", which tells the client
    // that more follow.
    if (i + 1 < lines.size()) lines[i][3] = '-';
    reply += lines[i] + "\r\n";
  }
  SetReply(ctx, std::move(reply));
  ctx.helo_name = HeloName(ctx.command_line);

  if (s.milter != 0 && MilterHelo(ctx) == 0) ctx.state = kStateGreeted;
  ctx.command_line.clear();
  return 1;
}

}  // namespace

int HandleHelo(ClientContext& ctx) { return Hello(ctx, false); }
int HandleEhlo(ClientContext& ctx) { return Hello(ctx, true); }

}  // namespace orvel::receiver
