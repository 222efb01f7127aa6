// The account-source dialogs that the control panel and the account
// manager share: "Management of Account", which chooses the source (the own
// account database, the system's accounts of the mail group, or an LDAP
// directory) with its folder, server or group, and "LDAP Details", the
// directory's values. What a choice writes is each program's affair
// (admin/account_source.h writes the source itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_context.h"
#include "admin/setting_catalogue.h"
#include "gui/dialog_model.h"
#include "gui/ui.h"

namespace orvel::admin {

// Radio order of the dialog.
inline constexpr std::uint32_t kChooseSystemAccounts = 0;
inline constexpr std::uint32_t kChooseOwnDatabase = 1;
inline constexpr std::uint32_t kChooseDirectory = 2;

// "LDAP Details": the directory's values.
class LdapDetailsDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "LdapDetails"; }

  struct Data {
    std::string server;                          // Membership
    std::uint32_t port = 389;                    // LDAPPort
    std::string admin_id;                        // LDAPAdminID
    std::string admin_password;                  // LDAPAdminPW
    std::string rdn;                             // LDAPSchemaRDN
    std::string base_dn;                         // LDAPSchemaDC
    std::string filter;                          // LDAPSchemaFilter ("Scope")
    std::string object_class;                    // LDAPSchemaObjectClass
    std::string mail_group;                      // MailGroup
    std::string schema_id;                       // LDAPSchemaID
    std::string schema_password;                 // LDAPSchemaPW
    std::string schema_name;                     // LDAPSchemaName
    std::string schema_home;                     // LDAPSchemaHome
    std::string schema_member;                   // LDAPSchemaMember
    std::string schema_account_control;          // LDAPSchemaAccountCTL
    std::uint32_t account_control_code = 66080;  // LDAPAccountCTLCode
  } data;

  // The stored values (with their defaults), the server and the mail group
  // taken from the account dialog's fields.
  static LdapDetailsDialog Read(const common::AdminSettings& settings, std::string server,
                                std::string mail_group);
  void Write(SettingWrites& writes) const;
};

// The example base DN behind the defaults of the directory values.
inline constexpr const char* kExampleBaseDn = "dc=example,dc=com";

// "Management of Account".
class AccountModeDialog : public gui::DialogModel {
 public:
  AccountModeDialog(const AdminContext& context, bool offer_directory);
  [[nodiscard]] std::string_view WindowName() const override { return "AccountMode"; }

  struct Data {
    std::string group;  // the mail group (editable list)
    std::string text;   // system: the domain; own: the account folder; LDAP: the server
    std::uint32_t selection = kChooseSystemAccounts;
    std::string export_form = "Encode";  // "Encode" or "Plain"; not stored here
    std::vector<std::string> groups;     // the list's entries
  } data;

  [[nodiscard]] bool offer_directory() const { return offer_directory_; }
  // The export form belongs to the own database and the directory: with
  // the system's accounts chosen it is not offered (the account manager).
  void TieExportFormToSource() { export_tied_ = true; }

  // The labels, availability and visibility of the controls for the
  // selection as it is now.
  [[nodiscard]] gui::ControlStates Enable() const;
  // A radio button was clicked: system accounts list this machine's groups.
  void OnSelect(std::uint32_t selection);
  // The group list is opened: it is filled afresh.
  void OnGroupDropDown();
  // "View": the account folder chosen in a folder browser.
  void OnView(gui::Ui& ui);
  // "Detail": the LDAP details; after their OK the server and group fields
  // follow them, and they are written with the choice (nothing when the
  // choice is cancelled).
  void OnDetail(gui::Ui& ui);
  [[nodiscard]] const std::optional<LdapDetailsDialog>& pending_details() const { return pending_details_; }

  // OK: the system accounts' mail group must be a name a group can have.
  // (What the choice writes, SetupAccountMode writes after the dialog.)
  [[nodiscard]] std::optional<gui::FieldError> OnOK() const;

 private:
  void FillLocalGroups();
  AdminContext context_;
  bool offer_directory_;
  bool export_tied_ = false;
  std::optional<LdapDetailsDialog> pending_details_;
};

}  // namespace orvel::admin
