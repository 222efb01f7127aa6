// The list detail dialog ("Mailing List"): one list's values and its
// members, shared by the control panel's Lists page and the account
// manager's list view (there with an editable name, and without member
// commands while the list is new).
//
// Members are written at once through the list store (a name that cannot
// be a folder goes to the mirror's ext.dat, or is refused outside the
// mirror); the values only by Write after OK. Member commands act on the
// selected member, and names compare whole, without regard to case, never
// as a prefix. A choice that no button shows (a stored number the dialog
// does not know) keeps the stored value. The add-in module is a base name
// of a "*.so" of the program folder; the archive folder must lie below the
// spool folder. The list password is a masked field and never shown in a
// message or trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/lists/list_store.h"
#include "common/settings/admin_settings.h"
#include "gui/dialog_model.h"
#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::admin {

// Radio indexes of the dialog.
inline constexpr std::uint32_t kDomainUnitRule = 0;
inline constexpr std::uint32_t kEqualDivisionRule = 1;

// The member text file: one address a line; empty lines and lines
// beginning with "#" are no member; CR before the line end is cut.
std::vector<std::string> ReadMemberFile(const std::string& path, bool& opened);

class ListDetailDialog : public gui::DialogModel {
 public:
  struct Context {
    const common::AdminSettings& settings;
    const gui::Texts& texts;
    gui::Ui& ui;
    std::string program_folder;  // ends with "/"
  };

  // `list`: the stored list (empty for a new list of the account manager).
  ListDetailDialog(Context context, std::string list, bool name_editable);
  [[nodiscard]] std::string_view WindowName() const override { return "ListDetail"; }

  struct Data {
    std::string name;
    bool no_from = false;
    bool reply_to = true;
    bool deletes_attachment = false;
    bool extend_header = true;
    std::uint32_t ml_id = 0;
    std::string ml_token;
    bool list_save = false;
    std::string list_save_folder;
    std::string auto_module;
    std::string list_password;
    std::uint32_t bounce_action = 0;  // 0 discard, 1 return, 2 send to
    std::string bounces_to;
    bool moderator_join = false;
    bool moderator_leave = false;
    std::string moderator;
    std::uint32_t moderator_key = 0;
    bool no_reply = false;
    std::uint32_t who_can_post = 0;  // 0 anyone, 1 members, 2 moderator
    std::uint32_t delivery_rule = kDomainUnitRule;
    int division = 2;
    std::vector<std::string> members;  // sorted
    int member_selection = -1;
    std::string new_member;
  } data;

  [[nodiscard]] const std::string& list() const { return list_; }
  // The dialog's texts (the control panel's table, also in the account
  // manager).
  [[nodiscard]] const gui::Texts& texts() const { return context_.texts; }
  [[nodiscard]] bool name_editable() const { return name_editable_; }
  // Members can be changed (the list is stored).
  [[nodiscard]] bool members_enabled() const { return !list_.empty(); }

  // Fills the fields from stored values (or a new list's defaults).
  void Load(const common::ListSettings& settings);
  // The values to write: the fields, with every choice that names no
  // button kept as it was loaded, and the stored texts kept where the
  // dialog keeps them (report address and moderator when emptied).
  [[nodiscard]] common::ListSettings Settings() const;

  [[nodiscard]] gui::ControlStates Enable() const;
  // The dialog is shown: the member list is read when it is empty.
  void OnShown();
  void OnSelectMember();
  void OnAddMember();
  void OnDeleteMember();
  void OnImportMembers();
  void OnExportMembers();
  void OnSaveFolderKillFocus();
  void OnViewFolder();
  void OnSelectModule();
  // Checks the division, the module, the archive folder, then makes the
  // archive folder's chain (the dialog stays open on a refusal).
  std::optional<gui::FieldError> OnOK();
  // Writes the values to the stored list (or to `list` when given).
  [[nodiscard]] common::StoreStatus Write(std::string_view list = {}) const;

 private:
  void ReadMembers();
  // 1 added, 0 already a member, -1 refused (message shown).
  int StoreMember(const std::string& member, bool quiet_duplicate);

  Context context_;
  std::string list_;
  bool name_editable_;
  common::ListSettings loaded_;
};

}  // namespace orvel::admin
