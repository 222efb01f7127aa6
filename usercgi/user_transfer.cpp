/*
 * Moves the accounts of a mail domain to and from a text file. Both directions use the request as
 * working storage: for each account its fields are overwritten, and the account and mailbox
 * routines are then called on the same context. After a run the request therefore holds the last
 * account handled, not what was posted. The two mode functions check the domain first, then choose
 * between web and command-line input and output.
 */
#include "usercgi/user_transfer.h"

#include "common/accounts/account_db.h"
#include "common/accounts/secret_text.h"
#include "common/accounts/user_file_line.h"
#include "common/mailbox/mailbox_size.h"
#include "platform/files/text_file.h"
#include "usercgi/account_source.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
std::string ExportUsers(CgiContext& ctx) {
  Request& r = ctx.request;
  const std::string domain = r.text(Field::domname);
  r.SetText(Field::group, domain);
  ctx.values.account_db = common::AccountDbPath(ctx.values.account_folder, domain);
  std::vector<std::string> accounts;
  // The names are collected first, so that the listing is finished before the loop starts changing
  // request fields.
  ForEachAccount(ctx, domain, [&](const std::string& account) { accounts.push_back(account); });
  std::string file;
  for (const std::string& account : accounts) {
    AccountValues values;
    if (LoadAccount(ctx, account, values) != AccountOutcome::kOk) continue;
    r.SetText(Field::id, account);
    r.SetText(Field::homedir, values.home);
    // The id and homedir fields must be set before this call; the auth, boxsize, usedpop3 and
    // usedimap4 fields are read after it.
    ReadMailboxFiles(ctx, nullptr);
    common::UserFileLine u;
    u.account = account;
    u.password = common::ExportedPassword(values.password);
    common::WipeSecret(values.password);
    u.full_name = values.full_name;
    u.group = domain;
    u.home = values.home;
    u.smtp_auth_file = u.apop_file = r.on(Field::auth);
    if (!common::ParseMailBoxLimit(r.text(Field::boxsize), u.limit)) u.limit = 0;
    u.pop3_refused = r.on(Field::usedpop3);
    u.imap4_refused = r.on(Field::usedimap4);
    file += common::FormatUserFileLine(u, "\n");
  }
  return file;
}

int ImportUsers(CgiContext& ctx, std::string_view file, int* mailbox_failures) {
  Request& r = ctx.request;
  int added = 0;
  std::vector<std::string> lines = platform::SplitLines(file);
  for (std::string& line : lines) {
    if (line.empty() || line.size() > kMaxUserLine) continue;
    const common::UserFileLine u = common::ParseUserFileLine(line, "\t\r\n");
    // The line contains the password, so it is wiped once parsed; the steps below use only u.
    common::WipeSecret(line);
    const std::string limit = std::to_string(u.limit);
    r.SetText(Field::id, u.account);
    r.SetText(Field::newid, u.account);
    r.SetText(Field::fullname, u.full_name);
    r.SetText(Field::homedir, u.home);
    r.SetNumber(Field::auth, u.own_password_file() ? 1 : 0);
    r.SetText(Field::boxsize, limit);
    r.SetNumber(Field::usedpop3, u.pop3_refused ? 1 : 0);
    r.SetNumber(Field::usedimap4, u.imap4_refused ? 1 : 0);
    // Cleared so that a value posted with the request does not carry over to the imported
    // accounts.
    r.SetText(Field::sharedfolder, "");
    // A value cut to its field, or a limit that is no number of bytes,
    // would import another account than the file names.
    const bool whole = r.text(Field::id) == u.account && r.text(Field::fullname) == u.full_name &&
                       r.text(Field::homedir) == u.home && r.text(Field::boxsize) == limit && u.limit_valid;
    AccountValues values{u.account, u.password, u.full_name, u.home};
    if (whole && AddAccount(ctx, values) == AccountOutcome::kOk) {
      // The write stands first in the condition so that it runs even without a counter. A failure
      // here does not undo the account, which still counts as added.
      if (!WriteMailboxFiles(ctx, u.password, true) && mailbox_failures != nullptr) ++*mailbox_failures;
      ++added;
    }
    common::WipeSecret(values.password);
  }
  return added;
}

std::string CleanDownloadName(std::string_view name) {
  // The name goes between quotes in a header line, where a quote or line break would end it early.
  // The length is kept: "a b.com" becomes "a_b.com".
  std::string out(name);
  for (char& c : out) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return out;
}

void ModeUserExport(CgiContext& ctx) {
  const bool usable = RequestDomainsUsable(ctx) && !ctx.request.text(Field::domname).empty();
  // An unusable or empty domain still gets an answer, with no user lines in it.
  const std::string file = usable ? ExportUsers(ctx) : std::string();
  // A download, not a page: its header lines and the user lines end in LF.
  if (!ctx.out.command_line()) {
    ctx.out.Binary("Content-type: application/octet-stream\nContent-Disposition: attachment; filename=\"" +
                   CleanDownloadName(ctx.request.text(Field::domname)) + "-user.txt\"\n\n");
  }
  ctx.out.Binary(file);
}

void ModeUserImport(CgiContext& ctx) {
  Request& r = ctx.request;
  if (RequestDomainsUsable(ctx) && !RequestDomain(r).empty()) {
    std::string file;
    if (r.command_line) {
      platform::ReadFile(r.text(Field::tablename), file);
    } else if (!r.upload.empty()) {
      // The offsets index the raw request body, and data_end is one past the last byte of the
      // upload.
      file = r.raw.substr(r.upload.data_begin, r.upload.data_end - r.upload.data_begin);
    }
    int failures = 0;
    ImportUsers(ctx, file, &failures);
    if (failures > 0) ctx.results.error = kMailboxFilesNotWritten;
  }
  // The web run shows the index page whether or not anything was imported; the command line prints
  // only an error.
  if (!r.command_line) {
    RenderTemplate(ctx, "usr-index.html");
  } else if (!ctx.results.error.empty()) {
    ctx.out.Fixed(ctx.results.error + "\n");
  }
}

}  // namespace orvel::usercgi
