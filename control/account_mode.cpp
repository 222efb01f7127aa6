#include "control/account_mode.h"

#include "control/control_strings.h"
#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_rights.h"

namespace orvel::control {
namespace {

constexpr std::uint32_t kNoSource = 0xFFFFFFFF;

std::string Str(const common::AdminSettings& s, const char* name, const std::string& fallback) {
  return s.GetRegString(kZebKey, name, fallback);
}

int ModeOfSelection(std::uint32_t selection) {
  if (selection == kChooseOwnDatabase) return kOwnDatabase;
  if (selection == kChooseDirectory) return kDirectory;
  return kSystemAccounts;
}

}  // namespace

LdapDetailsDialog LdapDetailsDialog::Read(const common::AdminSettings& s, std::string server,
                                          std::string mail_group) {
  const std::string base = kExampleBaseDn;
  LdapDetailsDialog dialog;
  Data& d = dialog.data;
  d.server = std::move(server);
  d.mail_group = std::move(mail_group);
  d.port = s.GetRegDword(kZebKey, "LDAPPort", 389);
  d.account_control_code = s.GetRegDword(kZebKey, "LDAPAccountCTLCode", 66080);
  d.admin_id = Str(s, "LDAPAdminID", "cn=administrator," + base);
  d.admin_password = Str(s, "LDAPAdminPW", "");
  d.rdn = Str(s, "LDAPSchemaRDN", "cn");
  d.base_dn = Str(s, "LDAPSchemaDC", base);
  d.filter = Str(s, "LDAPSchemaFilter",
                 "(&(objectCategory=person)(objectClass=user)(memberof=cn=zebusers,cn=users," + base + "))");
  d.schema_id = Str(s, "LDAPSchemaID", "samaccountname");
  d.schema_password = Str(s, "LDAPSchemaPW", "");
  d.schema_home = Str(s, "LDAPSchemaHome", "homedirectory");
  d.schema_name = Str(s, "LDAPSchemaName", "displayname");
  d.object_class = Str(s, "LDAPSchemaObjectClass", "user");
  d.schema_member = Str(s, "LDAPSchemaMember", "member");
  d.schema_account_control = Str(s, "LDAPSchemaAccountCTL", "");
  return dialog;
}

void LdapDetailsDialog::Write(const common::AdminSettings& s) const {
  s.SetRegDword(kZebKey, "LDAPPort", data.port);
  s.SetRegDword(kZebKey, "LDAPAccountCTLCode", data.account_control_code);
  const std::pair<const char*, const std::string*> strings[] = {
      {"Membership", &data.server},
      {"MailGroup", &data.mail_group},
      {"LDAPAdminID", &data.admin_id},
      {"LDAPAdminPW", &data.admin_password},
      {"LDAPSchemaRDN", &data.rdn},
      {"LDAPSchemaDC", &data.base_dn},
      {"LDAPSchemaFilter", &data.filter},
      {"LDAPSchemaID", &data.schema_id},
      {"LDAPSchemaPW", &data.schema_password},
      {"LDAPSchemaHome", &data.schema_home},
      {"LDAPSchemaName", &data.schema_name},
      {"LDAPSchemaObjectClass", &data.object_class},
      {"LDAPSchemaMember", &data.schema_member},
      {"LDAPSchemaAccountCTL", &data.schema_account_control},
  };
  for (const auto& [name, value] : strings) s.SetRegString(kZebKey, name, *value);
}

AccountModeDialog::AccountModeDialog(const ControlContext& context, bool offer_directory)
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
  if (export_tied_ && system) {
    gui::SetEnabled(states, "export_form", false);
    gui::SetEnabled(states, "export_label", false);
  }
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

void AccountModeDialog::OnSelect(std::uint32_t selection) {
  data.selection = selection;
  if (selection == kChooseSystemAccounts) FillLocalGroups();
}

void AccountModeDialog::OnGroupDropDown() { FillLocalGroups(); }

void AccountModeDialog::OnView(gui::Ui& ui) {
  const std::optional<std::string> folder = ui.ChooseFolder({}, data.text);
  if (!folder) return;
  data.text = *folder;
  if (data.text.empty() || data.text.back() != '/') data.text += '/';
}

void AccountModeDialog::OnDetail(gui::Ui& ui) {
  LdapDetailsDialog details = LdapDetailsDialog::Read(context_.settings, data.text, data.group);
  if (pending_details_) details.data = pending_details_->data;
  details.data.server = data.text;
  details.data.mail_group = data.group;
  if (!ui.RunDialog(details)) return;
  data.group = details.data.mail_group;
  data.text = details.data.server;
  pending_details_ = std::move(details);
}

std::optional<gui::FieldError> AccountModeDialog::OnOK() const {
  if (data.selection == kChooseSystemAccounts && !platform::IsPortableAccountName(data.group)) {
    return gui::FieldError{"group", std::string(context_.texts(kMsgBadGroupName))};
  }
  return std::nullopt;
}

void SetupAccountMode(ControlContext& context, gui::Ui& ui) {
  const common::AdminSettings& s = context.settings;
  const std::uint32_t user_manager = s.GetRegDword(kZebKey, "UserManager", kNoSource);
  const std::string membership = Str(s, "Membership", "");
  const std::string mail_group = Str(s, "MailGroup", "ZEBUsers");
  if (user_manager != kNoSource) {
    context.state.membership = membership;
    context.state.mail_group = mail_group;
    context.state.account_mode = static_cast<int>(user_manager);
    return;
  }

  const bool offer_directory = context.state.ldap_at_start != 0;
  AccountModeDialog dialog(context, offer_directory);
  if (offer_directory) {
    dialog.data.selection = s.GetRegDword(kZebKey, "LDAP", 0) != 0 ? kChooseDirectory : kChooseOwnDatabase;
  } else {
    dialog.data.selection = kChooseSystemAccounts;
  }
  dialog.data.group = mail_group;
  dialog.OnSelect(dialog.data.selection);

  const bool chosen = ui.RunDialog(dialog);
  const int mode = ModeOfSelection(dialog.data.selection);
  context.state.account_mode = mode;
  context.state.membership = dialog.data.text;
  context.state.mail_group = dialog.data.group;
  if (!chosen) {
    // Nothing is written: the next start asks again.
    context.state.membership = membership;
    context.state.mail_group = mail_group;
    return;
  }
  if (dialog.pending_details()) dialog.pending_details()->Write(s);
  s.SetRegDword(kZebKey, "UserManager", mode == kOwnDatabase ? 0 : 1);
  s.SetRegDword(kZebKey, "LDAP", mode == kDirectory ? 1 : 0);
  s.SetRegString(kZebKey, "Membership", dialog.data.text);
  if (mode == kOwnDatabase) return;
  s.SetRegString(kZebKey, "MailGroup", dialog.data.group);
  if (mode == kSystemAccounts) {
    // The group chosen is the one created; its members are the mail users,
    // which is the logon right the services check.
    platform::CreateLocalGroup({}, dialog.data.group, context.texts(kMailGroupComment));
    platform::SetBatchLogonRight(dialog.data.group, {}, true);
    platform::SetBatchLogonRight(dialog.data.group, dialog.data.text, true);
  }
}

}  // namespace orvel::control
