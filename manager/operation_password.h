// The two locks of the account manager's work: the operation password of a
// domain (asked before its users, aliases or lists are shown and before the
// domain is changed) and operation control (`UserCtl`, which refuses adding,
// deleting or updating user accounts). Also the confirmation that the
// deletions of users, aliases and lists share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/accounts/domain_store.h"
#include "gui/dialog_model.h"
#include "gui/ui.h"
#include "manager/manager_context.h"

namespace orvel::manager {

// Whether the part of `domain`'s stored operation password that `page`
// needs is known to the user: allowed at once when that part is empty;
// otherwise the password is asked ("Enter a password." on Cancel, "Illegal
// password." when it differs) and compared in constant time. The stored
// and the typed password are read afresh for every check and wiped after.
bool AskOperationPassword(const ManagerContext& context, gui::Ui& ui, std::string_view domain,
                          common::OperationPage page);

// Bits of UserCtl: the operations refused.
inline constexpr std::uint32_t kRefuseDelete = 1;
inline constexpr std::uint32_t kRefuseAdd = 2;
inline constexpr std::uint32_t kRefuseUpdate = 4;

// "Operation control" (started with "-opctl"): one "Enable" per operation.
class OperationControlDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "OperationControl"; }

  struct Data {
    bool add = true;
    bool remove = true;
    bool update = true;
  } data;

  // The boxes of a UserCtl value; a value above 7 ticks none.
  void Load(std::uint32_t user_ctl);
  // The UserCtl value of the ticked boxes (one of 0 to 7).
  [[nodiscard]] std::uint32_t UserCtl() const;
};

// Runs the dialog on the stored UserCtl; OK stores the new value (and keeps
// it for the run) and says "Update Account operation.". Cancel changes
// nothing.
void RunOperationControl(ManagerContext& context, gui::Ui& ui);

// The confirmation of one deletion run over several rows.
class DeleteConfirmDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "DeleteConfirm"; }
  struct Data {
    std::string text;        // "<name> Deletion OK?"
    bool hide_next = false;  // "Hides a confirming DIALOG."
  } data;
};

class DeleteConfirmation {
 public:
  DeleteConfirmation(const gui::Texts& texts, gui::Ui& ui) : texts_(texts), ui_(ui) {}
  // True when the row `name` is to be deleted: at once once the box was
  // ticked on an earlier OK of this run, else after OK in the dialog.
  bool Confirm(std::string_view name);

 private:
  const gui::Texts& texts_;
  gui::Ui& ui_;
  DeleteConfirmDialog dialog_;
  bool hidden_ = false;
};

}  // namespace orvel::manager
