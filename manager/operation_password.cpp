/*
 * Guards account work with a domain's operation password and with the UserCtl bits, and asks
 * before rows are deleted. The password check keeps nothing between calls, operation control
 * updates both the stored setting and the run's copy, and a DeleteConfirmation remembers its
 * answer for as long as the object lives.
 */
#include "manager/operation_password.h"

#include "common/accounts/secret_text.h"
#include "manager/manager_strings.h"

namespace orvel::manager {

bool AskOperationPassword(const ManagerContext& context, gui::Ui& ui, std::string_view domain,
                          common::OperationPage page) {
  const common::DomainStore store(context.settings);
  std::string stored = store.ReadOperationPassword(domain);
  std::string wanted = common::SelectOperationPassword(stored, context.run.separators, page);
  // Declared after both strings, so it is destroyed before them and wipes them on every return
  // path below.
  const common::SecretWipe wipe(stored, wanted);
  if (wanted.empty()) return true;
  const gui::Texts& t = context.texts;
  std::optional<std::string> typed = ui.Password(t(kConfirmPasswordCaption), t(kPasswordLabel));
  if (!typed) {
    ui.Message(t(kMsgEnterPassword), gui::MessageIcon::kExclamation, {});
    return false;
  }
  const common::SecretWipe wipe_typed(*typed);
  if (!common::SecretEqual(*typed, wanted)) {
    ui.Message(t(kMsgIllegalPassword), gui::MessageIcon::kExclamation, {});
    return false;
  }
  return true;
}

void OperationControlDialog::Load(std::uint32_t user_ctl) {
  // A value with unknown bits is read as refusing everything. Pressing OK on it unchanged stores
  // 7, since UserCtl sets one bit for each clear box.
  if (user_ctl > 7) {
    data = {false, false, false};
    return;
  }
  data.add = (user_ctl & kRefuseAdd) == 0;
  data.remove = (user_ctl & kRefuseDelete) == 0;
  data.update = (user_ctl & kRefuseUpdate) == 0;
}

// The boxes permit and the bits refuse, so each is inverted: only update ticked gives 2 | 1 = 3.
std::uint32_t OperationControlDialog::UserCtl() const {
  return (data.add ? 0 : kRefuseAdd) | (data.remove ? 0 : kRefuseDelete) | (data.update ? 0 : kRefuseUpdate);
}

void RunOperationControl(ManagerContext& context, gui::Ui& ui) {
  OperationControlDialog dialog;
  // Read again so the dialog starts from the stored value, not the one held since the start of the
  // run.
  context.run.user_ctl = admin::Read(context.settings, admin::setting::kUserCtl);
  dialog.Load(context.run.user_ctl);
  if (!ui.RunDialog(dialog)) return;
  context.run.user_ctl = dialog.UserCtl();
  // A key that cannot be written leaves the value for this run only.
  admin::Write(context.settings, admin::setting::kUserCtl, context.run.user_ctl);
  ui.Message(context.texts(kMsgUpdateOperation), gui::MessageIcon::kInformation, {});
}

bool DeleteConfirmation::Confirm(std::string_view name) {
  if (hidden_) return true;
  dialog_.data.text = std::string(name) + " " + std::string(texts_(kMsgDeletionOk));
  if (!ui_.RunDialog(dialog_)) return false;
  // Reached only after OK, so ticking the box and then cancelling does not silence later
  // questions.
  hidden_ = dialog_.data.hide_next;
  return true;
}

}  // namespace orvel::manager
