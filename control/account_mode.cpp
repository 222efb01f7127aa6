/*
 * Settles which account source the panel works with and puts the answer in the shared state. A
 * stored choice is copied from the settings; otherwise a dialog asks, and only a confirmed answer
 * goes on to the settings and, for system accounts, to a local group and its logon right. The
 * caller must have set ldap_at_start first, because it decides which variant of the dialog runs.
 */
#include "control/account_mode.h"

#include "admin/account_source.h"
#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"

#include "control/control_strings.h"
#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_rights.h"

namespace orvel::control {
namespace {

// Selections other than the two tested here, kChooseSystemAccounts among them, give the system's
// accounts.
AccountBackend BackendOfSelection(std::uint32_t selection) {
  if (selection == admin::kChooseOwnDatabase) return AccountBackend::kAccountDb;
  if (selection == admin::kChooseDirectory) return AccountBackend::kLdap;
  return AccountBackend::kSystem;
}

}  // namespace

void SetupAccountMode(ControlContext& context, gui::Ui& ui) {
  namespace setting = admin::setting;
  const common::AdminSettings& s = context.settings;
  const admin::AccountSource stored = admin::ReadAccountSource(s);
  // Both texts are read before the branch because they serve twice: as the result when a source is
  // stored, and as the values put back when the dialog is cancelled.
  const std::string membership = admin::Read(s, setting::kMembership);
  const std::string mail_group = admin::Read(s, setting::kMailGroup);
  if (stored.chosen) {
    context.state.membership = membership;
    context.state.mail_group = mail_group;
    context.state.account_mode = stored.backend;
    return;
  }

  const bool offer_directory = context.state.ldap_at_start != 0;
  admin::AccountModeDialog dialog(context, offer_directory);
  if (offer_directory) {
    dialog.data.selection =
        admin::Read(s, setting::kLdap) != 0 ? admin::kChooseDirectory : admin::kChooseOwnDatabase;
  } else {
    dialog.data.selection = admin::kChooseSystemAccounts;
  }
  dialog.data.group = mail_group;
  // The assignments above only fill in data, so the selection handler is called by hand to bring
  // the dialog in line with the preset.
  dialog.OnSelect(dialog.data.selection);

  const bool chosen = ui.RunDialog(dialog);
  const AccountBackend backend = BackendOfSelection(dialog.data.selection);
  context.state.account_mode = backend;
  context.state.membership = dialog.data.text;
  context.state.mail_group = dialog.data.group;
  // After a cancel, account_mode keeps the dialog's selection for this run; only the two texts
  // return to what was read.
  if (!chosen) {
    // Nothing is written: the next start asks again.
    context.state.membership = membership;
    context.state.mail_group = mail_group;
    return;
  }
  admin::SettingWrites writes(s);
  if (dialog.pending_details()) dialog.pending_details()->Write(writes);
  admin::WriteAccountSource(writes, backend);
  writes.Write(setting::kMembership, dialog.data.text);
  // With the own account database the stored mail group is left as it is, although the state has
  // already taken the dialog's text.
  if (backend != AccountBackend::kAccountDb) writes.Write(setting::kMailGroup, dialog.data.group);
  admin::ReportSettingWrites(writes, context.texts, ui);
  // An LDAP choice needs no more than the settings, so only kSystem goes on to change local groups
  // and rights.
  if (backend == AccountBackend::kAccountDb) return;
  if (backend == AccountBackend::kSystem) {
    // The group chosen is the one created; its members are the mail users,
    // which is the logon right the services check.
    platform::CreateLocalGroup({}, dialog.data.group, context.texts(kMailGroupComment));
    // The group has to exist before a right can be given to it, hence the creation first.
    platform::SetBatchLogonRight(dialog.data.group, {}, true);
    platform::SetBatchLogonRight(dialog.data.group, dialog.data.text, true);
  }
}

}  // namespace orvel::control
