// The two dialogs of the user commands: "Account" (add and update) and
// "Setup AUTH File" (the mailbox password asked when an update turns the
// password files on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/dialog_model.h"
#include "manager/manager_context.h"

namespace orvel::manager {

class AccountDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "Account"; }

  struct Data {
    std::string account;
    std::string password;
    std::string full_name;
    std::string home;
    std::string domain;
    std::string box_limit = "0";  // bytes, as typed (common::ParseMailBoxLimit)
    bool auth_files = true;       // "Uses SMTP-AUTH && APOP"
    bool disable_pop3 = false;
    bool disable_imap4 = false;
    std::string shared_folder;
    bool write_enabled = false;
  } data;

  // The most characters each field takes.
  struct Limits {
    std::size_t account = 20;
    std::size_t password = 14;
    std::size_t full_name = 30;
    std::size_t home = 50;
    std::size_t domain = 64;
  } limits;
  int auth_label = 0;  // string id of the check box's text

  // The start of the dialog: the check box's text and the field limits from
  // the settings (the directory chosen at start and now: "Uses APOP").
  void OnInit(const ManagerContext& context);
  // OK: the account name's rules without the period rules, a limit of
  // digits only (a negative or non-numeric limit is refused, never stored
  // as another number) and a shared folder the file can hold; the dialog
  // stays open on a refusal.
  [[nodiscard]] std::optional<gui::FieldError> OnOK(const gui::Texts& texts) const;
  // "View": the chosen folder becomes the shared folder, ending with "/".
  void OnSharedFolderChosen(std::string_view folder);

  // The limit OK accepted, in bytes (0: none of its own).
  [[nodiscard]] std::uint64_t BoxLimit() const;
};

class AuthFileDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "AuthFile"; }
  static constexpr std::size_t kMaxPassword = 14;
  struct Data {
    std::string password;
  } data;
};

}  // namespace orvel::manager
