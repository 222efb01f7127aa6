#include "manager/account_mode_selection.h"

#include "control/account_mode.h"
#include "control/control_strings.h"
#include "control/rule_file.h"
#include "manager/manager_strings.h"
#include "platform/accounts/account_rights.h"
#include "platform/files/folder_chain.h"

namespace orvel::manager {
namespace {

constexpr std::string_view kDefaultMailGroup = "ZEBUsers";

std::uint32_t SelectionOfMode(int mode) {
  if (mode == kOwnAccounts) return control::kChooseOwnDatabase;
  if (mode == kDirectoryAccounts) return control::kChooseDirectory;
  return control::kChooseSystemAccounts;
}

int ModeOfSelection(std::uint32_t selection) {
  if (selection == control::kChooseOwnDatabase) return kOwnAccounts;
  if (selection == control::kChooseDirectory) return kDirectoryAccounts;
  return kSystemAccounts;
}

// The folder of the own account databases when Membership names none: the
// receiver's folder, else the manager's own.
std::string DefaultAccountFolder(const ManagerContext& context) {
  std::string folder = control::ReceiverFolder(context.settings);
  if (folder.empty()) folder = context.run.program_folder;
  return folder;
}

}  // namespace

std::string AccountFolder(const ManagerContext& context, const std::string& membership) {
  std::string folder = membership.empty() ? DefaultAccountFolder(context) : membership;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

int StoredAccountMode(const ManagerContext& context) {
  const common::AdminSettings& s = context.settings;
  const auto user_manager = static_cast<std::int32_t>(s.GetRegDword(kZebKey, "UserManager", 0xFFFFFFFF));
  if (context.run.ldap != 0 && s.GetRegDword(kZebKey, "LDAP", 0) != 0 && user_manager == 1)
    return kDirectoryAccounts;
  return user_manager;
}

AccountSource SelectAccountMode(ManagerContext& context, gui::Ui& ui, bool ask) {
  const common::AdminSettings& s = context.settings;
  AccountSource source;
  source.mode = StoredAccountMode(context);
  const bool plain_export = s.GetRegDword(kZebKey, "ExportPassword", 0) != 0;
  const std::string membership = s.GetRegString(kZebKey, "Membership", "");
  const std::string mail_group = s.GetRegString(kZebKey, "MailGroup", kDefaultMailGroup);
  if (source.mode != kNoSource && !ask) {
    source.membership = membership;
    source.mail_group = mail_group;
    return source;
  }
  const gui::Texts& t = context.texts;
  if (mail_group == kDefaultMailGroup && source.mode == kSystemAccounts) {
    // The machine's own group only: the accounts are this machine's.
    platform::CreateLocalGroup({}, kDefaultMailGroup, t(control::kMailGroupComment));
  }

  control::AccountModeDialog dialog(context.control(), context.run.ldap != 0);
  dialog.TieExportFormToSource();
  dialog.data.selection = SelectionOfMode(source.mode);
  dialog.data.text = membership;
  if (source.mode == kOwnAccounts && membership.empty()) dialog.data.text = DefaultAccountFolder(context);
  dialog.data.group = mail_group;
  dialog.data.export_form = std::string(t(plain_export ? control::kPlain : control::kEncode));
  dialog.OnSelect(dialog.data.selection);
  if (ui.RunDialog(dialog) && dialog.pending_details()) dialog.pending_details()->Write(s);

  s.SetRegDword(kZebKey, "ExportPassword", dialog.data.export_form == "Encode" ? 0 : 1);
  source.mode = ModeOfSelection(dialog.data.selection);
  source.membership = dialog.data.text;
  source.mail_group = dialog.data.group;
  s.SetRegDword(kZebKey, "LDAP", source.mode == kDirectoryAccounts ? 1 : 0);
  s.SetRegDword(kZebKey, "UserManager", source.mode == kOwnAccounts ? 0 : 1);
  if (source.mode == kSystemAccounts || source.mode == kDirectoryAccounts) {
    s.SetRegString(kZebKey, "Membership", source.membership);
    s.SetRegString(kZebKey, "MailGroup", source.mail_group);
    if (source.mode == kSystemAccounts) {
      platform::SetBatchLogonRight(source.mail_group, {}, true);
      platform::SetBatchLogonRight(source.mail_group, source.membership, true);
    }
    return source;
  }
  if (source.membership.empty()) source.membership = DefaultAccountFolder(context);
  if (!source.membership.empty() && source.membership.back() != '/') source.membership += '/';
  s.SetRegString(kZebKey, "Membership", source.membership);
  if (!platform::MakeFolderChain(source.membership)) {
    ui.Message(t.Format(kMsgFolderCannotOpen, {source.membership}), gui::MessageIcon::kError, {});
  }
  return source;
}

std::string AccountModeTitle(const ManagerContext& context, int mode) {
  const gui::Texts& t = context.texts;
  int word = kWindowsAccountWord;
  if (mode == kOwnAccounts) {
    word = kSoftAccountWord;
  } else if (context.run.ldap != 0 && context.settings.GetRegDword(kZebKey, "LDAP", 0) != 0) {
    word = kLdapAccountWord;
  }
  return gui::FormatText("%s (%s) (%s)", {t(kProgramName), t(word), t(kLocal)});
}

}  // namespace orvel::manager
