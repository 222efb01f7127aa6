/*
 * Runs two dialogs over one chain of values: stored settings become dialog data, the user's events
 * change that data, and Enable derives labels and availability from it afresh. Nothing is stored
 * by the events themselves. Accepted directory details wait in pending_details_, next to the
 * server and group fields they share with the account dialog, until Write is called on them.
 */
#include "admin/account_mode.h"

#include "admin/admin_strings.h"
#include "admin/setting_catalogue.h"
#include "platform/accounts/account_admin.h"

namespace orvel::admin {

// The calls name admin:: because inside this class a plain Read would find this method and not the
// settings function. The fallbacks are built on the example base DN, not on a stored one: an unset
// administrator reads as "cn=administrator,dc=example,dc=com" whatever base_dn holds.
LdapDetailsDialog LdapDetailsDialog::Read(const common::AdminSettings& s, std::string server,
                                          std::string mail_group) {
  // The windowed programs' defaults: an example directory.
  const std::string base = kExampleBaseDn;
  LdapDetailsDialog dialog;
  Data& d = dialog.data;
  d.server = std::move(server);
  d.mail_group = std::move(mail_group);
  d.port = admin::Read(s, setting::kLdapPort);
  d.account_control_code = admin::Read(s, setting::kLdapAccountCtlCode);
  d.admin_id = admin::Read(s, setting::kLdapAdminId, "cn=administrator," + base);
  d.admin_password = admin::Read(s, setting::kLdapAdminPw);
  d.rdn = admin::Read(s, setting::kLdapSchemaRdn, "cn");
  d.base_dn = admin::Read(s, setting::kLdapSchemaDc, base);
  d.filter =
      admin::Read(s, setting::kLdapSchemaFilter,
                  "(&(objectCategory=person)(objectClass=user)(memberof=cn=zebusers,cn=users," + base + "))");
  d.schema_id = admin::Read(s, setting::kLdapSchemaId, "samaccountname");
  d.schema_password = admin::Read(s, setting::kLdapSchemaPw);
  d.schema_home = admin::Read(s, setting::kLdapSchemaHome, "homedirectory");
  d.schema_name = admin::Read(s, setting::kLdapSchemaName, "displayname");
  d.object_class = admin::Read(s, setting::kLdapSchemaObjectClass);
  d.schema_member = admin::Read(s, setting::kLdapSchemaMember, "member");
  d.schema_account_control = admin::Read(s, setting::kLdapSchemaAccountCtl);
  return dialog;
}

// A failed write is not reported here; the caller learns of it from writes.ok() after the last
// step.
void LdapDetailsDialog::Write(SettingWrites& writes) const {
  writes.Write(setting::kLdapPort, data.port);
  writes.Write(setting::kLdapAccountCtlCode, data.account_control_code);
  writes.Write(setting::kMembership, data.server);
  writes.Write(setting::kMailGroup, data.mail_group);
  writes.Write(setting::kLdapAdminId, data.admin_id);
  writes.Write(setting::kLdapAdminPw, data.admin_password);
  writes.Write(setting::kLdapSchemaRdn, data.rdn);
  writes.Write(setting::kLdapSchemaDc, data.base_dn);
  writes.Write(setting::kLdapSchemaFilter, data.filter);
  writes.Write(setting::kLdapSchemaId, data.schema_id);
  writes.Write(setting::kLdapSchemaPw, data.schema_password);
  writes.Write(setting::kLdapSchemaHome, data.schema_home);
  writes.Write(setting::kLdapSchemaName, data.schema_name);
  writes.Write(setting::kLdapSchemaObjectClass, data.object_class);
  writes.Write(setting::kLdapSchemaMember, data.schema_member);
  writes.Write(setting::kLdapSchemaAccountCtl, data.schema_account_control);
}

AccountModeDialog::AccountModeDialog(const AdminContext& context, bool offer_directory)
    : context_(context), offer_directory_(offer_directory) {}

gui::ControlStates AccountModeDialog::Enable() const {
  const gui::Texts& t = context_.texts;
  gui::ControlStates states;
  gui::SetShown(states, "choice_2", offer_directory_);
  gui::SetShown(states, "detail", offer_directory_);
  gui::SetLabel(states, "choice_1", t(kSoftAccount));
  for (const char* always : {"text", "text_label", "export_form", "export_label"}) {
    gui::SetEnabled(states, always, true);
  }
  const bool system = data.selection == kChooseSystemAccounts;
  const bool own = data.selection == kChooseOwnDatabase;
  gui::SetLabel(states, "text_label", t(system ? kPdcLabel : own ? kAccountFolderLabel : kLdapServerLabel));
  if (system) gui::SetLabel(states, "group_label", t(kLocalGroupLabel));
  if (data.selection == kChooseDirectory) gui::SetLabel(states, "group_label", t(kGroupLabel));
  // Has to follow the loop above, which enables both controls for every selection.
  if (export_tied_ && system) {
    gui::SetEnabled(states, "export_form", false);
    gui::SetEnabled(states, "export_label", false);
  }
  // The own database has a folder to browse for and no mail group, so these swap: choice 1 enables
  // the browse button and disables the group, 0 and 2 do the reverse.
  gui::SetEnabled(states, "view", own);
  gui::SetEnabled(states, "group", !own);
  gui::SetEnabled(states, "group_label", !own);
  return states;
}

void AccountModeDialog::FillLocalGroups() {
  // The domain's controller is this machine: its groups are listed,
  // whatever the text field names.
  data.groups.clear();
  platform::LocalGroupEnum(&data.groups);
}

// Only the system accounts refill the list; another choice leaves the entries from before.
void AccountModeDialog::OnSelect(std::uint32_t selection) {
  data.selection = selection;
  if (selection == kChooseSystemAccounts) FillLocalGroups();
}

void AccountModeDialog::OnGroupDropDown() { FillLocalGroups(); }

void AccountModeDialog::OnView(gui::Ui& ui) {
  const std::optional<std::string> folder = ui.ChooseFolder({}, data.text);
  if (!folder) return;
  data.text = *folder;
  // A chosen "/srv/mail" becomes "/srv/mail/"; a closing slash already there is not doubled.
  if (data.text.empty() || data.text.back() != '/') data.text += '/';
}

void AccountModeDialog::OnDetail(gui::Ui& ui) {
  LdapDetailsDialog details = LdapDetailsDialog::Read(context_.settings, data.text, data.group);
  // Values accepted earlier in this dialog outrank the stored ones, since they are not written
  // yet; without this a second visit would lose them.
  if (pending_details_) details.data = pending_details_->data;
  // The server and group may have been edited in the account dialog since, so its present fields
  // win over both sources.
  details.data.server = data.text;
  details.data.mail_group = data.group;
  // On cancel the fields and any details accepted before stay as they were.
  if (!ui.RunDialog(details)) return;
  data.group = details.data.mail_group;
  data.text = details.data.server;
  pending_details_ = std::move(details);
}

// The group is checked for the system accounts alone; the other two choices pass with any group
// text.
std::optional<gui::FieldError> AccountModeDialog::OnOK() const {
  if (data.selection == kChooseSystemAccounts && !platform::IsPortableAccountName(data.group)) {
    return gui::FieldError{"group", std::string(context_.texts(kMsgBadGroupName))};
  }
  return std::nullopt;
}

}  // namespace orvel::admin
