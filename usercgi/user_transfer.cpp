#include "usercgi/user_transfer.h"

#include "common/account_db.h"
#include "common/scrambled_text.h"
#include "common/secret_text.h"
#include "common/user_file_line.h"
#include "platform/files/text_file.h"
#include "usercgi/account_source.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

std::string Flag(bool on) { return on ? "1" : "0"; }

bool FlagOf(std::string_view text) {
  // A decimal number; anything but 0 turns the switch on.
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

}  // namespace

UserLine ParseUserLine(std::string_view line) {
  common::UserFileLine f = common::ParseUserFileLine(line, "\t\r\n");
  UserLine u;
  u.account = std::move(f.account);
  u.password = f.password;
  u.full_name = std::move(f.full_name);
  u.group = std::move(f.group);
  u.home = std::move(f.home);
  u.auth = FlagOf(f.marks[0]) || FlagOf(f.marks[1]);
  u.box_size = std::move(f.marks[2]);
  u.off_pop3 = FlagOf(f.marks[3]);
  u.off_imap4 = FlagOf(f.marks[4]);
  return u;
}

std::string FormatUserLine(const UserLine& u) {
  const std::string auth = Flag(u.auth);
  common::UserFileLine f;
  f.account = u.account;
  f.password = common::ScrambleText(u.password);
  f.full_name = u.full_name;
  f.group = u.group;
  f.home = u.home;
  f.marks = {auth, auth, u.box_size, Flag(u.off_pop3), Flag(u.off_imap4)};
  return common::FormatUserFileLine(f, "\n");
}

std::string ExportUsers(CgiContext& ctx) {
  Request& r = ctx.request;
  const std::string domain = r.text(Field::domname);
  r.SetText(Field::group, domain);
  ctx.values.account_db = common::AccountDbPath(ctx.values.account_folder, domain);
  std::vector<std::string> accounts;
  ForEachAccount(ctx, domain, [&](const std::string& account) { accounts.push_back(account); });
  std::string file;
  for (const std::string& account : accounts) {
    AccountValues values;
    if (LoadAccount(ctx, account, values) != AccountOutcome::kOk) continue;
    r.SetText(Field::id, account);
    r.SetText(Field::homedir, values.home);
    ReadMailboxFiles(ctx, nullptr);
    UserLine u{account,
               std::move(values.password),
               values.full_name,
               domain,
               values.home,
               r.on(Field::auth),
               r.text(Field::boxsize),
               r.on(Field::usedpop3),
               r.on(Field::usedimap4)};
    file += FormatUserLine(u);
    common::WipeSecret(u.password);
  }
  return file;
}

int ImportUsers(CgiContext& ctx, std::string_view file) {
  Request& r = ctx.request;
  int added = 0;
  std::vector<std::string> lines = platform::SplitLines(file);
  for (std::string& line : lines) {
    if (line.empty() || line.size() > kMaxUserLine) continue;
    UserLine u = ParseUserLine(line);
    common::WipeSecret(line);
    r.SetText(Field::id, u.account);
    r.SetText(Field::newid, u.account);
    r.SetText(Field::fullname, u.full_name);
    r.SetText(Field::homedir, u.home);
    r.SetNumber(Field::auth, u.auth ? 1 : 0);
    r.SetText(Field::boxsize, u.box_size);
    r.SetNumber(Field::usedpop3, u.off_pop3 ? 1 : 0);
    r.SetNumber(Field::usedimap4, u.off_imap4 ? 1 : 0);
    r.SetText(Field::sharedfolder, "");
    // A value cut to its field, or holding what a one-line file cannot
    // keep, would import another account than the file names.
    const bool whole = r.text(Field::id) == u.account && r.text(Field::fullname) == u.full_name &&
                       r.text(Field::homedir) == u.home && r.text(Field::boxsize) == u.box_size &&
                       u.box_size.find_first_not_of("0123456789") == std::string::npos;
    AccountValues values{u.account, u.password, u.full_name, u.home};
    if (whole && AddAccount(ctx, values) == AccountOutcome::kOk) {
      WriteMailboxFiles(ctx, u.password, true);
      ++added;
    }
    common::WipeSecret(values.password);
    common::WipeSecret(u.password);
  }
  return added;
}

std::string CleanDownloadName(std::string_view name) {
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
  const std::string file = usable ? ExportUsers(ctx) : std::string();
  if (!ctx.out.command_line()) {
    ctx.out.Raw("Content-type: application/octet-stream\nContent-Disposition: attachment; filename=\"" +
                CleanDownloadName(ctx.request.text(Field::domname)) + "-user.txt\"\n\n");
  }
  ctx.out.Raw(file);
}

void ModeUserImport(CgiContext& ctx) {
  Request& r = ctx.request;
  if (RequestDomainsUsable(ctx) && !RequestDomain(r).empty()) {
    std::string file;
    if (r.command_line) {
      platform::ReadFile(r.text(Field::tablename), file);
    } else if (!r.upload.empty()) {
      file = r.raw.substr(r.upload.data_begin, r.upload.data_end - r.upload.data_begin);
    }
    ImportUsers(ctx, file);
  }
  if (!r.command_line) RenderTemplate(ctx, "usr-index.html");
}

}  // namespace orvel::usercgi
