#include "control/domain_page.h"

#include <algorithm>
#include <charconv>

#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/entry_list.h"
#include "platform/accounts/account_lookup.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_chain.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {

std::uint32_t AddressFamilyValue(const std::string& text) {
  if (text == "IPv4 only") return 0;
  if (text == "IPv6 only") return 1;
  return 2;
}

DomainPageData DomainPageData::Read(const SheetValues& values) {
  DomainPageData d;
  d.address_family = values.address_family;
  d.host_name = values.host_name;
  d.membership = values.membership;
  d.mail_group = values.mail_group;
  d.postmaster = values.postmaster;
  d.local_failures_to_postmaster = values.local_failures_to_postmaster != 0;
  return d;
}

// Detail dialog -------------------------------------------------------------

void DomainDetailDialog::Read(const common::AdminSettings& settings) {
  const common::DomainStore store(settings);
  const common::DomainSettings values = store.ReadDomainSettings(domain_);
  data.operation_password = store.ReadOperationPassword(domain_);
  data.smtp_ip = values.smtp_ip;
  data.pop3_ip = values.pop3_ip;
  data.imap4_ip = values.imap4_ip;
  data.folder = values.folder;
  data.bdn = values.bdn;
  data.accounts = std::to_string(static_cast<std::int32_t>(values.max_accounts));
  data.separate = values.smtp_ip.empty() ? 0 : 1;
}

void DomainDetailDialog::EditName(bool keep_base_dn) {
  name_editable_ = true;
  keep_base_dn_ = keep_base_dn;
  data.name = domain_;
}

gui::ControlStates DomainDetailDialog::Enable() const {
  gui::ControlStates states;
  for (const char* name : {"smtp_ip", "pop3_ip", "imap4_ip", "folder"}) {
    gui::SetEnabled(states, name, data.separate != 0);
    gui::SetEnabled(states, std::string(name) + "_label", data.separate != 0);
  }
  gui::SetShown(states, "bdn", show_base_dn_);
  gui::SetShown(states, "bdn_label", show_base_dn_);
  return states;
}

void DomainDetailDialog::OnFocusSmtp() {
  if (data.smtp_ip.empty()) data.smtp_ip = data.pop3_ip;
}
void DomainDetailDialog::OnFocusPop3() {
  if (data.pop3_ip.empty()) data.pop3_ip = data.smtp_ip;
}
void DomainDetailDialog::OnFocusImap4() {
  if (data.imap4_ip.empty()) data.imap4_ip = data.smtp_ip;
}

std::optional<gui::FieldError> DomainDetailDialog::OnOK(const gui::Texts& texts) {
  // A signed decimal number, blanks around it allowed.
  std::string_view text = data.accounts;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return gui::FieldError{"accounts", std::string(texts(kMsgEnterSignedNumber))};
  }
  data.accounts = std::to_string(number);
  if (name_editable_ && !common::IsHostNameSyntax(data.name)) {
    return gui::FieldError{"domain", std::string(texts(kMsgBadDomainName))};
  }
  if (data.separate == 0) {
    data.smtp_ip = data.pop3_ip = data.imap4_ip = data.folder = "";
    if (!keep_base_dn_) data.bdn = "";
  }
  common::DomainSettings values;
  values.listen = data.separate != 0;
  values.folder = data.folder;
  // Checked here so that a refusal keeps the dialog open.
  if ((!values.folder.empty() && !common::IsUsableDomainName(values.folder)) ||
      std::any_of(data.smtp_ip.begin(), data.smtp_ip.end(), [](unsigned char c) { return c < 0x20; }) ||
      std::any_of(data.pop3_ip.begin(), data.pop3_ip.end(), [](unsigned char c) { return c < 0x20; }) ||
      std::any_of(data.imap4_ip.begin(), data.imap4_ip.end(), [](unsigned char c) { return c < 0x20; }) ||
      std::any_of(data.bdn.begin(), data.bdn.end(), [](unsigned char c) { return c < 0x20; })) {
    return gui::FieldError{"folder", std::string(texts(kMsgBadDomainValues))};
  }
  return std::nullopt;
}

bool DomainDetailDialog::WriteAs(const common::AdminSettings& settings, std::string_view name) const {
  const common::DomainStore store(settings);
  common::DomainSettings values;
  values.listen = data.separate != 0;
  values.smtp_ip = data.smtp_ip;
  values.pop3_ip = data.pop3_ip;
  values.imap4_ip = data.imap4_ip;
  values.folder = data.folder;
  values.bdn = data.bdn;
  values.max_accounts = static_cast<std::uint32_t>(std::stol(data.accounts));
  return store.WriteOperationPassword(name, data.operation_password) == common::StoreStatus::kOk &&
         store.WriteDomainSettings(name, values) == common::StoreStatus::kOk;
}

// Page -----------------------------------------------------------------------

DomainPage::DomainPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
    : data(DomainPageData::Read(values)), context_(context), ui_(ui) {
  FillGroups();
}

std::string DomainPage::Caption() const { return std::string(context_.texts(kPageDomain)); }

bool DomainPage::OwnDatabase() const { return context_.settings.GetRegDword(kZebKey, "UserManager", 1) == 0; }

bool DomainPage::LdapMode() const { return context_.settings.GetRegDword(kZebKey, "LDAP", 0) != 0; }

void DomainPage::FillGroups() {
  data.groups.clear();
  if (LdapMode()) {
    data.groups.push_back(data.mail_group);
  } else {
    // The membership text names no other machine: this machine's groups.
    platform::LocalGroupEnum(&data.groups);
    std::sort(data.groups.begin(), data.groups.end());
  }
  for (const std::string& group : data.groups) {
    if (!data.mail_group.empty() && group.starts_with(data.mail_group)) {
      data.mail_group = group;
      break;
    }
  }
}

gui::ControlStates DomainPage::States() const {
  const gui::Texts& t = context_.texts;
  gui::ControlStates states;
  const bool own = OwnDatabase();
  gui::SetLabel(states, "membership_label",
                own          ? t(kAccountFolderLabel)
                : LdapMode() ? t(kLdapServerLabel)
                             : t(kUsesMembership));
  gui::SetLabel(states, "mail_group_label", !own && LdapMode() ? t(kGroupLabel) : t(kLocalGroupOfMailUser));
  gui::SetEnabled(states, "mail_group", !own);
  gui::SetEnabled(states, "mail_group_label", !own);
  return states;
}

void DomainPage::OnSetActive() {
  if (loaded_ || !data.domains.empty()) return;
  loaded_ = true;
  data.domains = common::DomainStore(context_.settings).ListLocalDomains();
  std::sort(data.domains.begin(), data.domains.end());
}

void DomainPage::OnSelectDomain() {
  if (data.selection >= 0) data.new_domain = SelectedEntry(data.domains, data.selection);
}

void DomainPage::OnAddDomain() {
  SetModified();
  if (data.new_domain.empty()) return;
  const gui::Texts& t = context_.texts;
  const std::string name = data.new_domain;
  if (!common::IsHostNameSyntax(name)) {
    ui_.Message(t(kMsgBadDomainName), gui::MessageIcon::kExclamation, {});
    return;
  }
  for (const std::string& listed : data.domains) {
    if (platform::EqualNoCase(listed, name)) {
      ui_.Message(t(kMsgDomainListed), gui::MessageIcon::kExclamation, {});
      return;
    }
  }
  std::size_t bytes = name.size() + 1;
  for (const std::string& listed : data.domains) bytes += listed.size() + 1;
  if (bytes > common::kMaxDomainListBytes) {
    ui_.Message(t(kMsgDomainListFull), gui::MessageIcon::kExclamation, {});
    return;
  }
  if (data.postmaster.find('@') == std::string::npos) data.postmaster += "@" + name;
  data.domains.push_back(name);
  std::sort(data.domains.begin(), data.domains.end());
  data.new_domain.clear();
  data.selection = -1;
}

void DomainPage::OnDeleteDomain() {
  if (data.selection < 0 || static_cast<std::size_t>(data.selection) >= data.domains.size()) {
    SetModified();
    return;
  }
  const std::string name = data.domains[data.selection];
  if (!CheckOperationPassword(context_, ui_, name)) return;
  deleted_.insert(platform::LowerCopy(name));
  data.domains.erase(data.domains.begin() + data.selection);
  data.selection = -1;
  data.new_domain.clear();
  SetModified();
}

void DomainPage::OnDomainDetail() {
  if (data.selection < 0 || static_cast<std::size_t>(data.selection) >= data.domains.size()) return;
  const std::string name = data.domains[data.selection];
  if (!CheckOperationPassword(context_, ui_, name)) return;
  const std::uint32_t user_manager = context_.settings.GetRegDword(kZebKey, "UserManager", 1);
  DomainDetailDialog dialog(name, LdapMode() && (user_manager == 1 || user_manager == 2));
  dialog.Read(context_.settings);
  if (!ui_.RunDialog(dialog)) return;
  if (!dialog.Write(context_.settings)) {
    ui_.Message(context_.texts(kMsgUpdateFailure), gui::MessageIcon::kExclamation, {});
    return;
  }
  SetModified();
}

void DomainPage::OnPostmasterChange() {
  if (data.postmaster.find('@') == std::string::npos && !data.domains.empty()) {
    data.postmaster += "@" + data.domains.front();
  }
  SetModified();
}

void DomainPage::OnMembershipKillFocus() {
  if (OwnDatabase() && !data.membership.empty() && data.membership.back() != '/') {
    ui_.Message(context_.texts(kMsgFolderNeedsSlash), gui::MessageIcon::kExclamation, {});
  }
  FillGroups();
}

void DomainPage::OnApply() {
  const common::AdminSettings& s = context_.settings;
  s.SetRegDword(kZebKey, "AddressFamily", AddressFamilyValue(data.address_family));
  s.SetRegString(kZebKey, "Membership", data.membership);
  s.SetRegString(kZebKey, "HostName", data.host_name);
  s.SetRegDword(kZebKey, "LocalFailuresToPostmaster", data.local_failures_to_postmaster ? 1 : 0);
  s.SetRegString(kZebKey, "PostMaster", data.postmaster);
  s.SetRegString(kZebKey, "MailGroup", data.mail_group);
  platform::SetBatchLogonRight(data.mail_group, data.membership, true);

  const common::DomainStore store(s);
  if (loaded_ || !data.domains.empty()) {
    if (store.ReplaceLocalDomains(data.domains) == common::StoreStatus::kOk) {
      // The values of a domain deleted and not listed again go with it.
      for (const std::string& name : deleted_) {
        const bool relisted =
            std::any_of(data.domains.begin(), data.domains.end(),
                        [&](const std::string& d) { return platform::EqualNoCase(d, name); });
        if (!relisted) store.DeleteDomainSettings(name);
      }
      deleted_.clear();
    }
  }
  if (OwnDatabase() && !data.membership.empty() &&
      !platform::MakeFolderChain(data.membership, platform::ChainStop::kLast)) {
    const gui::Texts& t = context_.texts;
    ui_.Message(t.Format(kMsgFolderFailed, {data.membership}), gui::MessageIcon::kError,
                t(kMailControlCaption));
  }
}

}  // namespace orvel::control
