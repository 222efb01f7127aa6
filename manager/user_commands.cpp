/*
 * Carries out adding, deleting and updating mail accounts. Each command checks the selected domain
 * and the input, changes the account source, then the mailbox files, then the row table, and
 * finally notifies the document once. The order matters because the source can refuse, and until
 * it accepts neither files nor rows have been touched. The source methods branch on the backend of
 * the document's source and show their own errors, so a command just drops the account on false.
 * AccountValues carries the dialog's input through these steps. A failed mailbox write does not
 * undo the source change; it ends in a message.
 */
#include "manager/user_commands.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/secret_text.h"
#include "common/lists/list_store.h"
#include "common/mailtext/scrambled_text.h"
#include "manager/account_dialogs.h"
#include "manager/account_files.h"
#include "manager/account_list_view.h"
#include "manager/account_loaders.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_lookup.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_lookup.h"

namespace orvel::manager {

// What the dialog gave for one account.
struct AccountValues {
  std::string account;
  std::string password;
  std::string full_name;
  std::string home;
  std::string group;  // the dialog's Domain field
  // Held as the number that BoxLimit() returns, while the dialog's own data keeps the limit as
  // text.
  std::uint64_t box_limit = 0;
  bool auth_files = false;
  bool disable_pop3 = false;
  bool disable_imap4 = false;
  std::string shared_folder;
  bool write_enabled = false;

  // The commands leave through many early returns and continues, so the destructor is what wipes
  // this copy of the password on each of those paths.
  ~AccountValues() { common::WipeSecret(password); }
};

namespace {

// The LDAP result code entryAlreadyExists, which the add and update branches tell apart from other
// directory failures.
constexpr int kLdapAlreadyExists = 68;

// Takes a second copy of the plain password out of the dialog. The result wipes its own copy when
// it is destroyed, but the dialog's copy stays until the caller wipes it, which both callers do
// right after this call.
AccountValues ValuesOf(const AccountDialog& dialog) {
  const AccountDialog::Data& d = dialog.data;
  AccountValues v;
  v.account = d.account;
  v.password = d.password;
  v.full_name = d.full_name;
  v.home = d.home;
  v.group = d.domain;
  v.box_limit = dialog.BoxLimit();
  v.auth_files = d.auth_files;
  v.disable_pop3 = d.disable_pop3;
  v.disable_imap4 = d.disable_imap4;
  v.shared_folder = d.shared_folder;
  v.write_enabled = d.write_enabled;
  return v;
}

// Whether the machine account still belongs to the mail domain `domain`
// (in its group, or in the mail group without any domain's group).
bool IsMailAccountOf(const std::string& account, const std::string& domain, const std::string& mail_group) {
  // The two lookups answer in opposite senses: SystemUserExists gives 0 when the account exists,
  // while IsUserInGroup gives 0 when the account is not a member.
  if (platform::SystemUserExists(account) != 0) return false;
  if (platform::IsUserInGroup(account, mail_group) == 0) return false;
  std::string group = domain;
  return MatchUserDomain(account, group) != 0;
}

}  // namespace

common::LdapAdminSettings DirectorySettings(const ManagerContext& context) {
  common::LdapAdminSettings s = common::ReadLdapAdminSettings(context.settings);
  s.group_rdn = "cn";
  return s;
}

// Splits at commas, drops empty parts and does not trim spaces. For "a,,b" the loop takes "a" at
// 0, finds an empty part at 2, takes "b" at 3 and stops with start at 5, past the size of 4. An
// empty text gives an empty list.
std::vector<std::string> MailGroups(const AccountSource& source) {
  std::vector<std::string> groups;
  const std::string& text = source.mail_group;
  std::size_t start = 0;
  while (start <= text.size()) {
    // After the last comma find returns npos, the largest size value, so min turns it into the end
    // of the text and the last part is taken like the others.
    const std::size_t end = std::min(text.find(',', start), text.size());
    if (end > start) groups.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return groups;
}

// Gate that every command passes first. The refusal bit is tested before the node, so a refused
// user sees the refusal even with nothing selected. An empty result tells the caller to stop; a
// node that has a kind but an empty domain also gives it, without a message.
std::string UserCommands::CommonStart(int node, std::uint32_t refused_bit, int refused_message) {
  const gui::Texts& t = context_.texts;
  if ((context_.run.user_ctl & refused_bit) != 0) {
    ui_.Message(t(refused_message), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return {};
  }
  const std::vector<TreeNode>& nodes = document_.nodes();
  // The negative test has to come before the cast, which would turn -1 into a huge index. A node
  // with an empty kind counts as no selection.
  if (node < 0 || static_cast<std::size_t>(node) >= nodes.size() ||
      nodes[static_cast<std::size_t>(node)].kind.empty()) {
    ui_.Message(t(kMsgSelectDomain), gui::MessageIcon::kExclamation, t(kAccountCaption));
    return {};
  }
  return nodes[static_cast<std::size_t>(node)].domain;
}

// Each write stands to the left of "&& ok", so it runs even when an earlier one failed, and one
// failure still makes the result false. With ok on the left, a failed POP3 marker would skip the
// IMAP4 marker, the shared folder and the limit.
bool UserCommands::WriteMailboxSide(const std::string& domain, const AccountValues& v) {
  bool ok = SetOffPop3(context_, domain, v.account, v.home, v.disable_pop3);
  ok = SetOffImap4(context_, domain, v.account, v.home, v.disable_imap4) && ok;
  ok = WriteSharedFolder(context_, domain, v.account, v.home, v.shared_folder, v.write_enabled) && ok;
  return WriteSizeLimit(context_, domain, v.account, v.home, v.box_limit) && ok;
}

void UserCommands::MailboxFilesFailed(const std::string& account) {
  const gui::Texts& t = context_.texts;
  ui_.Message(t.Format(kMsgMailboxFilesFailed, {account}), gui::MessageIcon::kExclamation,
              t(kAccountCaption));
}

// Creates the account in the current source. On true the caller goes on to make the mailbox and
// the row; on false a message has been shown. The machine branch may also change v.group, which
// the caller reads afterwards to fill the row's group.
bool UserCommands::AddToSource(const std::string& domain, AccountValues& v) {
  const gui::Texts& t = context_.texts;
  const std::string_view caption = t(kAccountCaption);
  const AccountSource& source = document_.source();
  if (source.backend == AccountBackend::kSystem) {
    const platform::SystemAccounts accounts;
    const int rc = accounts.AddUser(v.account, v.password, v.full_name, v.home, MailGroups(source), true);
    if (rc == platform::kNerrPasswordTooShort) {
      ui_.Message(t(kMsgPasswordRules), gui::MessageIcon::kExclamation, caption);
      return false;
    }
    // A machine account that already exists is not an error here: it is taken into the domain.
    // Setting the group to the domain makes the test below add it to the domain's group, whatever
    // the dialog's Domain field held.
    if (rc == platform::kNerrUserExists) {
      v.group = domain;
    } else if (rc != 0) {
      ui_.Message(t.Format(kMsgSystemAccountError, {std::to_string(rc)}), gui::MessageIcon::kExclamation,
                  caption);
      return false;
    }
    if (platform::NameEqualNoCase(v.group, domain)) {
      // SystemGroupExists gives 0 for an existing group, so the group is created just when it is
      // missing, and before the account is added to it.
      if (platform::SystemGroupExists(domain) != 0) platform::CreateLocalGroup({}, domain, domain);
      accounts.AddToGroup(v.account, domain);
    }
    return true;
  }
  if (source.backend == AccountBackend::kLdap) {
    // The name is passed twice because this call takes an old and a new name; UpdateInSource
    // passes two different ones when an account is renamed.
    const int rc = common::SetLDAPUserList(DirectorySettings(context_), domain, v.account, v.account,
                                           v.password, v.full_name, v.home);
    if (rc == 0) return true;
    const int message = rc == common::kLdapAdminNoConnection ? kMsgConnectFail
                        : rc == kLdapAlreadyExists           ? kMsgOverlaps
                                                             : kMsgEntryFail;
    ui_.Message(t(message), gui::MessageIcon::kExclamation, caption);
    return false;
  }
  const std::filesystem::path file = common::AccountDbPath(
      AccountFolder(context_, admin::Read(context_.settings, admin::setting::kMembership)), domain);
  const common::AccountRecord record{v.account, v.password, v.full_name, domain, v.home};
  const bool secure = admin::Read(context_.settings, admin::setting::kSecureAccountDb) != 0;
  return Written(common::AppendAccountRecord(file, record, secure), kMsgDatabaseOpenFailed);
}

// Maps a database status to a message. The statuses about the record itself replace file_message,
// and any other failure keeps it, so each caller chooses the text for a database that could not be
// used.
bool UserCommands::Written(common::AccountDbStatus status, int file_message) {
  const gui::Texts& t = context_.texts;
  int message = file_message;
  switch (status) {
    case common::AccountDbStatus::kOk:
      return true;
    case common::AccountDbStatus::kExists:
      message = kMsgOverlaps;
      break;
    case common::AccountDbStatus::kTooLong:
      message = kMsgRecordTooLong;
      break;
    case common::AccountDbStatus::kRefusedField:
      message = kMsgInvalidCharacter;
      break;
    case common::AccountDbStatus::kEmptyPassword:
      message = kMsgPasswordBlank;
      break;
    default:
      break;
  }
  // The database's own failures are shown as they always were, without the
  // caption of the account checks.
  ui_.Message(t(message), gui::MessageIcon::kExclamation,
              message == file_message ? std::string_view() : t(kAccountCaption));
  return false;
}

// All checks on the input run before AddToSource, because from that call on the account exists in
// the source. Leaving the dialog with an empty account name ends the command without a message.
void UserCommands::OnUserAdd(int node) {
  const gui::Texts& t = context_.texts;
  const std::string_view caption = t(kAccountCaption);
  const std::string domain = CommonStart(node, kRefuseAdd, kMsgRefusedEntry);
  if (domain.empty()) return;
  RowTable& rows = document_.rows();
  const std::uint32_t limit = common::DomainStore(context_.settings).ReadDomainSettings(domain).max_accounts;
  // A domain limit of 0 means no limit. With a limit of 50, the 50th account can still be added at
  // 49 rows, and at 50 rows the dialog does not open.
  if (limit != 0 && rows.size() >= limit) {
    ui_.Message(t(kMsgAccountLimit), gui::MessageIcon::kExclamation, caption);
    return;
  }
  AccountDialog dialog;
  dialog.OnInit(context_);
  // The Domain field starts filled just for the own database. With the machine's accounts it
  // starts empty, and what is entered there decides whether the new account joins the domain's
  // group.
  dialog.data.domain = document_.source().backend == AccountBackend::kAccountDb ? domain : std::string();
  if (!ui_.RunDialog(dialog)) return;
  AccountValues v = ValuesOf(dialog);
  common::WipeSecret(dialog.data.password);
  if (v.account.empty()) return;
  if (common::ListStore(context_.settings).IsListName(v.account, domain)) {
    ui_.Message(t(kMsgOverlapsList), gui::MessageIcon::kExclamation, caption);
    return;
  }
  if (rows.full()) {
    ui_.Message(t(kMsgRegistrationLimit), gui::MessageIcon::kExclamation, caption);
    return;
  }
  if (CheckAccountName(context_, ui_, v.account) == 0) return;
  if (v.password.empty()) {
    ui_.Message(t(kMsgPasswordBlank), gui::MessageIcon::kExclamation, caption);
    return;
  }
  if (rows.Holds(v.account)) {
    ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, caption);
    return;
  }
  if (!AddToSource(domain, v)) return;

  ViewRow row;
  row.index = static_cast<std::int32_t>(rows.size());
  row.kind = std::string(kUserKind);
  row.name = v.account;
  row.password = v.password;
  row.full_name = v.full_name;
  // A machine account that was not put into the domain's group gets an empty group in its row.
  // DeleteFromSource relies on this: with an empty group it skips the removal from a domain group.
  row.group =
      document_.source().backend == AccountBackend::kSystem && !platform::NameEqualNoCase(v.group, domain)
          ? std::string()
          : domain;
  row.home = v.home;
  bool written = CreateMailboxFolder(context_, domain, v.account, v.home);
  // As in WriteMailboxSide, the call comes before "&& written" so that an earlier failure does not
  // keep the later files from being tried.
  if (v.auth_files) written = WriteApopPassword(context_, domain, v.account, v.password, v.home) && written;
  written = WriteMailboxSide(domain, v) && written;
  // The account is in its source either way; the row shows the files as
  // they are, and the message says that they are not as asked.
  if (!written) MailboxFilesFailed(v.account);
  CheckUserFile(context_, domain, row.name, row.home, row);
  rows.Append(std::move(row));
  document_.NotifyRowsChanged();
}

// Two results are given. The return value says whether the row may go, and account_gone says
// whether the mailbox may go too. True with account_gone false means that the row is removed while
// the mailbox stays, since the account is still in use for this domain.
bool UserCommands::DeleteFromSource(const std::string& domain, const ViewRow& row, bool& account_gone) {
  const gui::Texts& t = context_.texts;
  const std::string_view caption = t(kAccountCaption);
  const AccountSource& source = document_.source();
  account_gone = false;
  if (source.backend == AccountBackend::kSystem) {
    const platform::SystemAccounts accounts;
    int rc = 0;
    if (!row.group.empty()) rc = accounts.RemoveFromGroup(row.name, row.group);
    // Out of the mail group when no other domain's group keeps it.
    if (rc == 0) {
      std::vector<std::string> groups;
      platform::UserGetLocalGroups(row.name, &groups);
      // A group whose name holds a dot and is not this domain is taken for another mail domain.
      // When example.org is being deleted, the groups "Users" and "other.net" keep the account in
      // the mail group because of "other.net"; "Users" alone would not.
      const bool in_other_domain = std::any_of(groups.begin(), groups.end(), [&](const std::string& g) {
        return g.find('.') != std::string::npos && !platform::NameEqualNoCase(g, domain);
      });
      if (!in_other_domain) rc = accounts.RemoveFromGroup(row.name, source.mail_group);
    }
    // An account the machine no longer knows counts as deleted, so its row can still be removed
    // from the list.
    if (rc != 0 && rc != platform::kNerrUserNotFound) {
      ui_.Message(t.Format(kMsgSystemAccountError, {std::to_string(rc)}), gui::MessageIcon::kExclamation,
                  caption);
      return false;
    }
    // Membership is read again after the removals instead of being concluded from their results.
    account_gone = !IsMailAccountOf(row.name, domain, source.mail_group);
    // The question is asked just when the machine account still exists and has left the mail
    // group, so an account that serves another domain is not offered for deletion. A "no" or a
    // failed DeleteUser still returns true: the account has left the mail domain, and its row
    // goes.
    if (account_gone && platform::SystemUserExists(row.name) == 0 &&
        platform::IsUserInGroup(row.name, source.mail_group) == 0 &&
        ui_.Question(t.Format(kMsgDeleteSystemAccount, {row.name, row.name}), gui::MessageIcon::kExclamation,
                     caption)) {
      rc = accounts.DeleteUser(row.name);
      if (rc != 0) {
        ui_.Message(t.Format(kMsgSystemAccountError, {std::to_string(rc)}), gui::MessageIcon::kExclamation,
                    caption);
      }
    }
    return true;
  }
  if (source.backend == AccountBackend::kLdap) {
    const int rc = common::DeleteLDAPUser(DirectorySettings(context_), domain, row.name);
    if (rc != 0) {
      ui_.Message(t(rc == common::kLdapAdminNoConnection ? kMsgConnectFail : kMsgEntryFail),
                  gui::MessageIcon::kExclamation, caption);
      return false;
    }
    account_gone = true;
    return true;
  }
  const std::filesystem::path file = common::AccountDbPath(
      AccountFolder(context_, admin::Read(context_.settings, admin::setting::kMembership)), domain);
  const common::AccountDbStatus status = common::DeleteAccountRecord(file, row.name);
  // A record that is already missing is accepted, so that a row without a record can be cleared
  // from the list.
  if (status != common::AccountDbStatus::kOk && status != common::AccountDbStatus::kNotFound) {
    ui_.Message(t(kMsgDatabaseWriteFailed), gui::MessageIcon::kExclamation, {});
    return false;
  }
  // The file is counted again after the deletion: while another record with the same name remains,
  // the mailbox belongs to it and has to stay.
  account_gone = CountAccountRecords(file, row.name) == 0;
  return true;
}

void UserCommands::OnUserDelete(int node, const std::vector<std::string>& selected) {
  const gui::Texts& t = context_.texts;
  const std::string domain = CommonStart(node, kRefuseDelete, kMsgRefusedDeletion);
  if (domain.empty()) return;
  RowTable& rows = document_.rows();
  if (rows.empty()) {
    ui_.Message(t(kMsgEmptyAccount), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::unique_ptr<gui::Progress> progress =
      ui_.StartProgress({}, t(kMsgDeletingAccounts), static_cast<int>(selected.size()));
  DeleteConfirmation confirmation(t, ui_);
  int done = 0;
  bool changed = false;
  for (const std::string& name : selected) {
    // The progress may be null. It also counts names that are then skipped, so the steps add up to
    // the size of the selection.
    if (progress) progress->Update(++done, {});
    if (!rows.Find(name) || !confirmation.Confirm(name)) continue;
    // A copy, because the name and home are still needed for the mailbox after the source has been
    // changed, and the table may only be trusted through a new lookup by then.
    const ViewRow row = rows[*rows.Find(name)];
    bool gone = false;
    if (!DeleteFromSource(domain, row, gone)) continue;
    if (gone && !DeleteMailbox(context_, domain, row.name, row.home)) MailboxFilesFailed(row.name);
    if (const std::optional<std::size_t> at = rows.Find(name)) rows.Remove(*at);
    changed = true;
  }
  if (changed) document_.NotifyRowsChanged();
}

// `row` holds the values before the edit and must carry its password in plain text, since it is
// compared with the dialog's plain one. On success v.group is what the row is to show.
bool UserCommands::UpdateInSource(const std::string& domain, const ViewRow& row, AccountValues& v) {
  const gui::Texts& t = context_.texts;
  const std::string_view caption = t(kAccountCaption);
  const AccountSource& source = document_.source();
  // Gives a value only for a field that was edited. When just the name changes from "ann" to
  // "anna", the password, full name and home are passed as nullopt.
  const auto changed = [](const std::string& now, const std::string& before) {
    return now != before ? std::optional<std::string>(now) : std::nullopt;
  };
  if (source.backend == AccountBackend::kSystem) {
    const platform::SystemAccounts accounts;
    const int rc =
        accounts.UpdateUser(row.name, changed(v.account, row.name), changed(v.password, row.password),
                            changed(v.full_name, row.full_name), changed(v.home, row.home));
    if (rc != 0) {
      if (rc == platform::kNerrPasswordTooShort) {
        ui_.Message(t(kMsgPasswordRules), gui::MessageIcon::kExclamation, caption);
      } else if (rc == platform::kNerrUserExists) {
        ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, caption);
      } else {
        ui_.Message(t.Format(kMsgSystemAccountError, {std::to_string(rc)}), gui::MessageIcon::kExclamation,
                    caption);
      }
      return false;
    }
    if (!v.group.empty() && platform::NameEqualNoCase(v.group, domain)) {
      // Uses the new name, since UpdateUser has already renamed the account at this point.
      accounts.AddToGroup(v.account, domain);
      v.group = domain;
    } else {
      v.group.clear();
    }
    return true;
  }
  if (source.backend == AccountBackend::kLdap) {
    const int rc = common::SetLDAPUserList(DirectorySettings(context_), domain, row.name, v.account,
                                           changed(v.password, row.password),
                                           changed(v.full_name, row.full_name), changed(v.home, row.home));
    v.group = domain;
    if (rc == 0) return true;
    if (rc == kLdapAlreadyExists) {
      ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, caption);
      return true;
    }
    ui_.Message(t(rc == common::kLdapAdminNoConnection ? kMsgConnectFail : kMsgEntryFail),
                gui::MessageIcon::kExclamation, caption);
    return false;
  }
  const std::filesystem::path file = common::AccountDbPath(
      AccountFolder(context_, admin::Read(context_.settings, admin::setting::kMembership)), domain);
  // Unlike the other two sources, the own database gets the whole record, edited or not. It is
  // found by the old name in row.name, and the new name is part of the values.
  const common::AccountRecord values{v.account, v.password, v.full_name, domain, v.home};
  const bool secure = admin::Read(context_.settings, admin::setting::kSecureAccountDb) != 0;
  v.group = domain;
  return Written(common::WriteAccountRecord(file, row.name, values, secure), kMsgDatabaseWriteFailed);
}

// Opens one dialog for each selected name. A cancelled dialog, a failed check or a refusal by the
// source skips that account alone, and the loop goes on with the next.
void UserCommands::OnUserUpdate(int node, const std::vector<std::string>& selected) {
  const gui::Texts& t = context_.texts;
  const std::string_view caption = t(kAccountCaption);
  const std::string domain = CommonStart(node, kRefuseUpdate, kMsgRefusedEditing);
  if (domain.empty()) return;
  RowTable& rows = document_.rows();
  bool changed = false;
  for (const std::string& name : selected) {
    const std::optional<std::size_t> at = rows.Find(name);
    if (!at) continue;
    const ViewRow row = rows[*at];
    AccountDialog dialog;
    dialog.OnInit(context_);
    AccountDialog::Data& d = dialog.data;
    d.account = row.name;
    d.password = common::UnscrambleText(row.password);
    d.full_name = row.full_name;
    d.home = row.home;
    d.domain = row.group;
    // The mailbox settings are read from the files into a scratch row, so the dialog shows their
    // present state and not what the list last loaded.
    ViewRow files;
    d.auth_files = CheckUserFile(context_, domain, row.name, row.home, files) != 0;
    d.box_limit = std::to_string(files.limit);
    d.disable_pop3 = files.pop3_off != 0;
    d.disable_imap4 = files.imap4_off != 0;
    d.shared_folder = files.shared_folder;
    d.write_enabled = files.shared_writable != 0;
    const bool had_auth = d.auth_files;
    if (!ui_.RunDialog(dialog)) continue;
    AccountValues v = ValuesOf(dialog);
    common::WipeSecret(d.password);
    if (CheckAccountName(context_, ui_, v.account) == 0) continue;
    if (v.password.empty()) {
      ui_.Message(t(kMsgPasswordBlank), gui::MessageIcon::kExclamation, caption);
      continue;
    }
    // A change of case alone, such as "Ann" to "ann", is not a rename here: it skips the overlap
    // check and the mailbox move. The source methods still receive the new spelling.
    const bool renamed = !platform::NameEqualNoCase(v.account, row.name);
    if (renamed && rows.Holds(v.account)) {
      ui_.Message(t(kMsgOverlaps), gui::MessageIcon::kExclamation, caption);
      continue;
    }
    ViewRow source_row = row;
    source_row.password = common::UnscrambleText(row.password);
    if (!UpdateInSource(domain, source_row, v)) continue;

    bool written = CreateMailboxFolder(context_, domain, v.account, v.home);
    if (renamed) written = MoveMailbox(context_, domain, row.name, v.account, v.home) && written;
    // Four cases: APOP newly switched on asks for its own password, and cancelling that dialog
    // writes nothing; switched off deletes the stored one; left on with a changed account password
    // stores the new password; left on with the same password touches nothing.
    if (v.auth_files && !had_auth) {
      AuthFileDialog auth;
      if (ui_.RunDialog(auth))
        written = WriteApopPassword(context_, domain, v.account, auth.data.password, v.home) && written;
      common::WipeSecret(auth.data.password);
    } else if (!v.auth_files && had_auth) {
      written = DeleteApopPassword(context_, domain, v.account, v.home) && written;
    } else if (v.auth_files && v.password != source_row.password) {
      written = WriteApopPassword(context_, domain, v.account, v.password, v.home) && written;
    }
    written = WriteMailboxSide(domain, v) && written;
    if (!written) MailboxFilesFailed(v.account);

    // Looked up again by the old name, because dialogs and messages have run since the first
    // lookup. If the row has gone meanwhile, the changes to source and files stand and there is no
    // row to refresh.
    const std::optional<std::size_t> now = rows.Find(row.name);
    if (!now) continue;
    rows.Rename(*now, v.account);
    ViewRow& target = rows[*now];
    target.password = v.password;
    target.full_name = v.full_name;
    target.home = v.home;
    target.group = v.group;
    // Reads the mailbox state back from the files, so after a partly failed write the row shows
    // what is really there and not what was asked for.
    CheckUserFile(context_, domain, target.name, target.home, target);
    changed = true;
  }
  if (changed) document_.NotifyRowsChanged();
}

}  // namespace orvel::manager
