// The import of a user file into the domain's account source.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/account_name_rule.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/secret_text.h"
#include "common/accounts/user_file_line.h"
#include "common/mailtext/line_piece_reader.h"
#include "manager/account_dialogs.h"
#include "manager/account_files.h"
#include "manager/account_loaders.h"
#include "manager/account_mode_selection.h"
#include "manager/manager_strings.h"
#include "manager/user_commands.h"
#include "manager/user_transfer.h"
#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_lookup.h"
#include "platform/accounts/account_rights.h"

namespace orvel::manager {
namespace {

// The LDAP result code for an entry that already exists. Store reports it as kExisted instead of a
// refusal.
constexpr int kLdapAlreadyExists = 68;
// The most of a refused line's account the log shows.
constexpr std::size_t kLoggedName = 64;

// kStored means this run created the account, kExisted that the source held it before, kRefused
// that it was not taken. Line writes a password file for kStored alone.
enum class Outcome { kStored, kExisted, kRefused };

// A line's account as the log shows it: cut, control characters as "?".
std::string Shown(std::string_view name) {
  std::string out(name.substr(0, kLoggedName));
  // Keeps one log entry on one line, whatever the name holds. The cast makes bytes from 0x80 up
  // compare as positive, so UTF-8 letters are kept.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// Pads to six digits: 42 becomes "000042", while 1234567 is printed in full. The largest 64-bit
// number has 20 digits and fits the buffer with its NUL.
std::string LineNumber(std::uint64_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(number));
  return text;
}

bool Storable(std::string_view text) {
  // The length 4 is given because the set contains a NUL; built from the literal alone, the view
  // would end before it and NUL would pass.
  return text.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

// One import run: the log, the limits and the account source.
class Importer {
 public:
  Importer(ManagerContext& context, gui::Ui& ui, const AccountSource& source, std::string domain,
           std::ofstream& log)
      : context_(context), ui_(ui), source_(source), domain_(std::move(domain)), log_(log) {
    // A dialog model that is never shown: it is initialised only for its limits, so the import
    // works to the same lengths as the Account dialog.
    AccountDialog dialog;
    dialog.OnInit(context_);
    limits_ = dialog.limits;
    secure_ = admin::Read(context_.settings, admin::setting::kSecureAccountDb) != 0;
    dot_rule_ = admin::Read(context_.settings, admin::setting::kDotRule);
    db_ = common::AccountDbPath(
        AccountFolder(context_, admin::Read(context_.settings, admin::setting::kMembership)), domain_);
  }

  // Only writes the log entry. The caller must still return or skip the line itself; Line also
  // uses it when an account was stored but its mailbox files failed.
  void Refuse(std::uint64_t number, int reason, std::string_view account) {
    Log(context_.texts.Format(reason, {LineNumber(number), Shown(account)}));
  }

  // Takes one line through name check, field checks, Store and mailbox files, in that order, so a
  // line with a bad field leaves nothing behind in the account source.
  void Line(std::uint64_t number, std::string_view text) {
    common::UserFileLine line = common::ParseUserFileLine(text);
    // Trailing blanks of the account are dropped, as they always were.
    std::string& account = line.account;
    // For "bob  " the last non-blank is at 2, so erasing starts at 3. With blanks only, npos + 1
    // wraps to 0 and the name becomes empty.
    account.erase(account.find_last_not_of(' ') + 1);
    if (account.size() > limits_.account ||
        common::FindAccountNameFault(account, dot_rule_) != common::AccountNameFault::kNone) {
      Refuse(number, kLogBadName, account);
      return;
    }
    std::optional<std::string> password;
    // An empty field and a placeholder both leave the password unset. Whether that is acceptable
    // depends on the account source, so Store decides it.
    if (!line.password.empty() && !common::IsPasswordPlaceholder(line.password)) {
      password = line.password.substr(0, limits_.password);
    }
    // A long full name is cut like the password above, while a long home is refused below: a
    // shortened path would name a different folder.
    if (line.full_name.size() > limits_.full_name) line.full_name.resize(limits_.full_name);
    // A negative or non-numeric limit is no limit: the line is refused,
    // never stored with another number.
    const bool fields_ok = line.home.size() <= limits_.home && Storable(line.full_name) &&
                           Storable(line.home) && (!password || Storable(*password)) && line.limit_valid;
    if (!fields_ok) {
      // This early return needs its own wipe, as the one at the end of the method is not reached.
      if (password) common::WipeSecret(*password);
      Refuse(number, kLogBadField, account);
      return;
    }

    // Store must run before mailbox_on_refusal_ is read, since it sets that flag anew for each
    // account.
    const Outcome outcome = Store(number, account, password, line.full_name, line.home);
    if (outcome != Outcome::kRefused || mailbox_on_refusal_) {
      bool written = CreateMailboxFolder(context_, domain_, account, line.home);
      // The existing password file of an account that was already there must not be replaced,
      // hence the test for kStored and not merely for "not refused".
      if (outcome == Outcome::kStored && line.own_password_file() && password)
        written = WriteApopPassword(context_, domain_, account, *password, line.home) && written;
      // The call stands before "&& written" on purpose: the other way round, one failed step would
      // skip the remaining ones.
      written = SetOffPop3(context_, domain_, account, line.home, line.pop3_refused) && written;
      written = SetOffImap4(context_, domain_, account, line.home, line.imap4_refused) && written;
      if (line.limit != 0)
        written = WriteSizeLimit(context_, domain_, account, line.home, line.limit) && written;
      // One entry however many of the steps failed. The account itself stays in the source.
      if (!written) Refuse(number, kLogMailboxFiles, account);
    }
    // Comes last because Store and WriteApopPassword both still need the text.
    if (password) common::WipeSecret(*password);
  }

 private:
  // Flushed after each entry, so the log is up to date even if the run ends early.
  void Log(const std::string& text) {
    log_ << text << '\n';
    log_.flush();
  }

  // The account into the source. Refusals are logged (and, for the
  // machine's accounts and the directory, shown as they always were).
  Outcome Store(std::uint64_t number, const std::string& account, const std::optional<std::string>& password,
                const std::string& full_name, const std::string& home) {
    const gui::Texts& t = context_.texts;
    const std::string_view caption = t(kAccountCaption);
    // Cleared first because the member outlives the line. Otherwise a system account refused for
    // lack of a password would get a mailbox if an earlier line had set the flag.
    mailbox_on_refusal_ = false;
    if (source_.backend == AccountBackend::kSystem) {
      const platform::SystemAccounts accounts;
      const std::vector<std::string> groups = MailGroups(source_);
      if (!password) {
        // Without a password only an existing account joins the mail group.
        if (platform::SystemUserExists(account) != 0) {
          // Returns with the flag still false, so no mailbox is made for an account the system
          // does not know.
          Refuse(number, kLogNoPassword, account);
          return Outcome::kRefused;
        }
        for (const std::string& group : groups) accounts.AddToGroup(account, group);
        mailbox_on_refusal_ = true;
        return Outcome::kExisted;
      }
      const int rc = accounts.AddUser(account, *password, full_name, home, groups, true);
      if (rc == 0) {
        // Zero means the group was found, so it is created only when missing. This has to precede
        // adding the account to it.
        if (platform::SystemGroupExists(domain_) != 0) platform::CreateLocalGroup({}, domain_, domain_);
        accounts.AddToGroup(account, domain_);
        return Outcome::kStored;
      }
      // From here on even a refusal leads to a mailbox. With a password that is too short, the
      // user sees a message, the log gets an entry and the folder is still prepared.
      mailbox_on_refusal_ = true;
      if (rc == platform::kNerrPasswordTooShort)
        ui_.Message(t.Format(kMsgImportPasswordPolicy, {account}), gui::MessageIcon::kExclamation, caption);
      // Not a refusal and not logged: Line goes on to the mailbox files but leaves the password
      // file alone.
      if (rc == platform::kNerrUserExists) return Outcome::kExisted;
      Refuse(number, kLogNotStored, account);
      return Outcome::kRefused;
    }
    if (source_.backend == AccountBackend::kLdap) {
      // The password is handed over as an optional, so a line without one is not refused here,
      // unlike with the other two sources.
      const int rc = common::SetLDAPUserList(DirectorySettings(context_), domain_, account, account, password,
                                             full_name, home);
      if (rc == 0) return Outcome::kStored;
      mailbox_on_refusal_ = true;
      const int message = rc == common::kLdapAdminNoConnection ? kMsgConnectFail
                          : rc == kLdapAlreadyExists           ? kMsgOverlaps
                                                               : kMsgEntryFail;
      // Shown for every failure, including an entry that exists already; only the log entry below
      // is limited to real refusals.
      ui_.Message(t(message), gui::MessageIcon::kExclamation, caption);
      if (rc == kLdapAlreadyExists) return Outcome::kExisted;
      Refuse(number, kLogNotStored, account);
      return Outcome::kRefused;
    }
    // The own database cannot take a record without a password, and mailbox_on_refusal_ is still
    // false, so the line has no effect beyond its log entry.
    if (!password) {
      Refuse(number, kLogNoPassword, account);
      return Outcome::kRefused;
    }
    const common::AccountRecord record{account, *password, full_name, domain_, home};
    switch (common::AppendAccountRecord(db_, record, secure_)) {
      case common::AccountDbStatus::kOk:
        return Outcome::kStored;
      case common::AccountDbStatus::kExists:
        // An account already in the database is logged as merged but counts as kExisted, so its
        // markers and size limit still follow the line.
        Log(t.Format(kLogMerged, {LineNumber(number), account}));
        return Outcome::kExisted;
      case common::AccountDbStatus::kRefusedField:
      case common::AccountDbStatus::kTooLong:
      case common::AccountDbStatus::kEmptyPassword:
        Refuse(number, kLogBadField, account);
        return Outcome::kRefused;
      // Any other status is logged as not stored, so a status added later would be treated as a
      // refusal too.
      default:
        Refuse(number, kLogNotStored, account);
        return Outcome::kRefused;
    }
  }

  // The references are borrowed: context, user interface, source and log must outlive the
  // importer. OnUserImport keeps them alive around its loop.
  ManagerContext& context_;
  gui::Ui& ui_;
  const AccountSource& source_;
  std::string domain_;
  std::ofstream& log_;
  AccountDialog::Limits limits_;
  bool secure_ = false;
  std::uint32_t dot_rule_ = 0;
  std::filesystem::path db_;
  // Whether a refused account still gets its mailbox: the machine's
  // accounts and the directory prepare it whatever their answer.
  bool mailbox_on_refusal_ = false;
};

}  // namespace

// Opens the log, feeds the file piece by piece to an Importer, then reloads the list from the
// source, so that it shows what was really stored.
void UserTransfer::OnUserImport(int node) {
  const std::optional<Target> target = Start(node, false);
  if (!target) return;
  const gui::Texts& t = context_.texts;
  // For "users.txt" this gives "users.txt-import.log". An earlier log of that name is emptied when
  // it is opened.
  const std::string log_path = target->path + "-import.log";
  std::ofstream log(log_path, std::ios::binary | std::ios::trunc);
  if (!log) {
    ui_.Message(t.Format(kMsgFileFailed, {log_path}), gui::MessageIcon::kExclamation, {});
    return;
  }
  std::error_code ec;
  // On failure this form returns the largest value instead of throwing, so the progress merely
  // stays at 0 percent.
  const std::uintmax_t size = std::filesystem::file_size(target->path, ec);
  {
    // The surrounding block ends the progress display and the reader before the reload below
    // starts.
    const std::unique_ptr<gui::Progress> progress = ui_.StartProgress({}, t(kMsgImporting), 100);
    common::LinePieceReader reader{std::filesystem::path(target->path)};
    if (reader.is_open()) {
      Importer importer(context_, ui_, document_.source(), target->domain, log);
      std::uint64_t number = 0;
      std::uint64_t done = 0;
      std::string piece;
      bool continued = false;  // inside a line longer than kMaxImportLine
      while (reader.Next(kMaxImportLine, piece)) {
        done += piece.size();
        // A piece without a line end is either the file's last line or part of a longer one; the
        // size test below tells them apart.
        const bool ends = !piece.empty() && piece.back() == '\n';
        if (continued) {
          continued = !ends;
          // The rest of a refused line is not counted as a line of its own, but it may hold
          // password text and is wiped as well.
          common::WipeSecret(piece);
          continue;
        }
        // Counted before the test for empty text, so the numbers in the log match the lines of the
        // file even when some are blank.
        ++number;
        if (!ends && piece.size() >= kMaxImportLine) {
          // A longer line: refused whole, whatever the pieces after it hold.
          std::string more;
          // If nothing follows, the full-size piece was simply the last line and is imported
          // below. For 5000 bytes read as 2047, 2047 and 906, the second piece sets continued and
          // the third clears it.
          if (reader.Next(kMaxImportLine, more)) {
            done += more.size();
            continued = more.empty() || more.back() != '\n';
            // Only the text before the first tab is passed on, which keeps the later fields out of
            // the log.
            importer.Refuse(number, kLogLongLine, common::CutAtLineEnd(piece.substr(0, piece.find('\t'))));
            common::WipeSecret(more);
            common::WipeSecret(piece);
            continue;
          }
        }
        const std::string_view text = common::StripLineEnd(piece);
        if (!text.empty()) importer.Line(number, text);
        // The text given to Line is a view into this piece, so the wipe has to wait until Line has
        // returned.
        common::WipeSecret(piece);
        if (progress && size > 0)
          progress->Update(static_cast<int>(std::min<std::uint64_t>(done, size) * 100 / size), {});
      }
    }
  }
  log.close();

  // Emptied first because the loader adds to this same table; the old rows would otherwise stay
  // beside the new ones.
  document_.rows().Clear();
  LoaderCall call;
  call.domain = target->domain;
  call.kind = std::string(kUserKind);
  call.rows = &document_.rows();
  const bool room = LoadNodeRows(context_, ui_, document_.source(), call, kMsgReloading);
  // The views are told before the message about the row limit, so the rows that did fit are
  // already shown behind it.
  document_.NotifyRowsChanged();
  if (!room) ui_.Message(t(kMsgRegistrationLimit), gui::MessageIcon::kExclamation, {});
}

}  // namespace orvel::manager
