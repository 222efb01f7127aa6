/*
 * Settles which account source a run of the account manager works with, and supplies the database
 * folder and window title that go with it. A stored choice is returned straight from the settings;
 * otherwise a dialog is filled from them, and its data becomes both the returned source and the
 * new settings. The final steps depend on the backend: logon rights for the machine's accounts, a
 * folder for the own database.
 */
#include "manager/account_mode_selection.h"

#include "admin/account_mode.h"
#include "admin/account_source.h"
#include "admin/admin_strings.h"
#include "admin/rule_file.h"
#include "admin/settings_not_saved.h"
#include "manager/manager_strings.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_chain.h"

namespace orvel::manager {
namespace {

// Inverse of BackendOfSelection. Both fall back to the system accounts, so a value that neither of
// them knows ends up there in either direction.
std::uint32_t SelectionOfBackend(AccountBackend backend) {
  if (backend == AccountBackend::kAccountDb) return admin::kChooseOwnDatabase;
  if (backend == AccountBackend::kLdap) return admin::kChooseDirectory;
  return admin::kChooseSystemAccounts;
}

AccountBackend BackendOfSelection(std::uint32_t selection) {
  if (selection == admin::kChooseOwnDatabase) return AccountBackend::kAccountDb;
  if (selection == admin::kChooseDirectory) return AccountBackend::kLdap;
  return AccountBackend::kSystem;
}

// The folder of the own account databases when Membership names none: the
// receiver's folder, else the manager's own.
std::string DefaultAccountFolder(const ManagerContext& context) {
  std::string folder = admin::ReceiverFolder(context.settings);
  if (folder.empty()) folder = context.run.program_folder;
  return folder;
}

}  // namespace

std::string AccountFolder(const ManagerContext& context, const std::string& membership) {
  std::string folder = membership.empty() ? DefaultAccountFolder(context) : membership;
  // The empty test must come first, because back() on an empty string is undefined. "/srv/db"
  // becomes "/srv/db/", and "/srv/db/" stays as it is.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

AccountSource SelectAccountMode(ManagerContext& context, gui::Ui& ui, bool ask) {
  namespace setting = admin::setting;
  const common::AdminSettings& s = context.settings;
  AccountSource source;
  const admin::AccountSource stored = admin::ReadAccountSource(s);
  source.chosen = stored.chosen;
  source.backend = stored.backend;
  const bool plain_export = admin::Read(s, setting::kExportPassword) != 0;
  const std::string membership = admin::Read(s, setting::kMembership);
  const std::string mail_group = admin::Read(s, setting::kMailGroup);
  // Nothing is written on this path, and Membership is returned exactly as stored: possibly empty
  // or without the final "/". AccountFolder fills in both when a folder is needed.
  if (source.chosen && !ask) {
    source.membership = membership;
    source.mail_group = mail_group;
    return source;
  }
  const gui::Texts& t = context.texts;
  const std::string_view default_group = setting::kMailGroup.fallback;
  if (mail_group == default_group && source.backend == AccountBackend::kSystem) {
    // The machine's own group only: the accounts are this machine's.
    platform::CreateLocalGroup({}, default_group, t(admin::kMailGroupComment));
  }

  admin::AccountModeDialog dialog(context.admin(), context.run.ldap != 0);
  dialog.TieExportFormToSource();
  dialog.data.selection = SelectionOfBackend(source.backend);
  dialog.data.text = membership;
  if (source.backend == AccountBackend::kAccountDb && membership.empty())
    dialog.data.text = DefaultAccountFolder(context);
  dialog.data.group = mail_group;
  dialog.data.export_form = std::string(t(plain_export ? admin::kPlain : admin::kEncode));
  dialog.OnSelect(dialog.data.selection);
  admin::SettingWrites writes(s);
  // The details are asked for only after OK and may be absent. They go into the same `writes` as
  // the settings below, so one report covers them all.
  if (ui.RunDialog(dialog) && dialog.pending_details()) dialog.pending_details()->Write(writes);

  writes.Write(setting::kExportPassword, dialog.data.export_form == "Encode" ? 0 : 1);
  source.chosen = true;
  source.backend = BackendOfSelection(dialog.data.selection);
  source.membership = dialog.data.text;
  source.mail_group = dialog.data.group;
  admin::WriteAccountSource(writes, source.backend);
  // With these backends the text is stored as entered, with no default folder and no "/" added.
  if (source.backend != AccountBackend::kAccountDb) {
    writes.Write(setting::kMembership, source.membership);
    writes.Write(setting::kMailGroup, source.mail_group);
    admin::ReportSettingWrites(writes, t, ui);
    if (source.backend == AccountBackend::kSystem) {
      platform::SetBatchLogonRight(source.mail_group, {}, true);
      platform::SetBatchLogonRight(source.mail_group, source.membership, true);
    }
    return source;
  }
  // The default is filled in before the slash is added, so it gets one too, and Membership is
  // stored in that finished form. This branch does not write MailGroup, though the returned source
  // still carries the group.
  if (source.membership.empty()) source.membership = DefaultAccountFolder(context);
  if (!source.membership.empty() && source.membership.back() != '/') source.membership += '/';
  writes.Write(setting::kMembership, source.membership);
  admin::ReportSettingWrites(writes, t, ui);
  // A folder that cannot be made brings a message but does not undo the choice: the settings are
  // written by then and the source is returned as chosen.
  if (!platform::MakeFolderChain(source.membership)) {
    ui.Message(t.Format(kMsgFolderCannotOpen, {source.membership}), gui::MessageIcon::kError, {});
  }
  return source;
}

std::string AccountModeTitle(const ManagerContext& context, AccountBackend backend) {
  const gui::Texts& t = context.texts;
  const int word = backend == AccountBackend::kAccountDb ? kSoftAccountWord
                   : backend == AccountBackend::kLdap    ? kLdapAccountWord
                                                         : kWindowsAccountWord;
  return gui::FormatText("%s (%s) (%s)", {t(kProgramName), t(word), t(kLocal)});
}

}  // namespace orvel::manager
