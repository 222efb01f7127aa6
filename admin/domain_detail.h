// The domain detail dialog that the control panel's Domains page and the
// account manager's domain commands share: one mail domain's operation
// password, account limit, addresses, folder and base DN, read from and
// written through the domain store (common/accounts/domain_store.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings/admin_settings.h"
#include "gui/dialog_model.h"
#include "gui/string_table.h"

namespace orvel::admin {

class DomainDetailDialog : public gui::DialogModel {
 public:
  DomainDetailDialog(std::string domain, bool show_base_dn)
      : domain_(std::move(domain)), show_base_dn_(show_base_dn) {}
  [[nodiscard]] std::string_view WindowName() const override { return "DomainDetail"; }

  struct Data {
    std::string name;  // the domain's name where it may be changed here
    std::string operation_password;
    std::string accounts = "0";  // AcountNumber as typed (signed decimal)
    std::uint32_t separate = 0;  // 0 common box, 1 separate by address
    std::string smtp_ip;
    std::string pop3_ip;
    std::string imap4_ip;
    std::string folder;
    std::string bdn;
  } data;

  [[nodiscard]] const std::string& domain() const { return domain_; }
  // The name becomes an edit field (data.name, preset with the domain) and
  // OK refuses a name that is no host name. With `keep_base_dn` the common
  // box keeps the base DN (an update), else it is emptied with the rest.
  void EditName(bool keep_base_dn);
  [[nodiscard]] bool name_editable() const { return name_editable_; }
  // The stored values of the domain.
  void Read(const common::AdminSettings& settings);
  [[nodiscard]] gui::ControlStates Enable() const;
  // An empty address edit that gets the focus takes the neighbouring one.
  void OnFocusSmtp();
  void OnFocusPop3();
  void OnFocusImap4();
  // OK: the number and the values checked; the dialog stays open on a
  // refusal.
  std::optional<gui::FieldError> OnOK(const gui::Texts& texts);
  // Writes the values through the domain store (WriteAs: under another
  // name, that of a renamed domain).
  [[nodiscard]] bool Write(const common::AdminSettings& settings) const { return WriteAs(settings, domain_); }
  [[nodiscard]] bool WriteAs(const common::AdminSettings& settings, std::string_view name) const;

 private:
  std::string domain_;
  bool show_base_dn_;
  bool name_editable_ = false;
  bool keep_base_dn_ = false;
};

}  // namespace orvel::admin
