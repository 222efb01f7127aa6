/*
 * Carries one domain's values from the domain store through text fields and back. Read fills the
 * data, Enable follows the separate choice, OnOK checks and normalises the data in place, and
 * WriteAs stores it. OnOK has to succeed before a write, because WriteAs converts the account
 * number again without checking it, and std::stol throws on text that is no number.
 */
#include "admin/domain_detail.h"

#include <algorithm>
#include <charconv>

#include "admin/admin_strings.h"
#include "common/accounts/domain_store.h"

namespace orvel::admin {

void DomainDetailDialog::Read(const common::AdminSettings& settings) {
  const common::DomainStore store(settings);
  const common::DomainSettings values = store.ReadDomainSettings(domain_);
  data.operation_password = store.ReadOperationPassword(domain_);
  data.smtp_ip = values.smtp_ip;
  data.pop3_ip = values.pop3_ip;
  data.imap4_ip = values.imap4_ip;
  data.folder = values.folder;
  data.bdn = values.bdn;
  // The limit is stored unsigned but shown signed: 4294967295 appears as -1, and WriteAs turns -1
  // back into 4294967295.
  data.accounts = std::to_string(static_cast<std::int32_t>(values.max_accounts));
  // An SMTP address is what marks a domain as separate here; the stored listen value is not
  // consulted.
  data.separate = values.smtp_ip.empty() ? 0 : 1;
}

// Read leaves data.name alone, so it may run before or after this.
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

// SMTP and POP3 fill from each other, so whichever was typed first seeds the second; IMAP4 takes
// the SMTP address. A field that holds text is not replaced.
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
  // The whole text must be used up: " 250 " gives 250, while "12a", "+5", an empty field and
  // 2147483648, one above the range, are refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return gui::FieldError{"accounts", std::string(texts(kMsgEnterSignedNumber))};
  }
  data.accounts = std::to_string(number);
  if (name_editable_ && !common::IsHostNameSyntax(data.name)) {
    return gui::FieldError{"domain", std::string(texts(kMsgBadDomainName))};
  }
  // Emptied before the checks below, so leftovers in the disabled fields cannot block OK.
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
  // The password goes first, and its failure skips the settings; when only the settings fail, the
  // new password is already stored.
  return store.WriteOperationPassword(name, data.operation_password) == common::StoreStatus::kOk &&
         store.WriteDomainSettings(name, values) == common::StoreStatus::kOk;
}

}  // namespace orvel::admin
