// manager, the account manager.
#include "admin/account_mode.h"
#include "admin/admin_strings.h"
#include "admin/domain_detail.h"
#include "admin/list_detail.h"
#include "admin/wx/administration_start.h"
#include "common/settings/admin_settings.h"
#include "gui/language.h"
#include "gui/single_instance.h"
#include "gui/wx/program.h"
#include "gui/wx/recent_files_profile.h"
#include "manager/about_box.h"
#include "manager/account_dialogs.h"
#include "manager/alias_list_views.h"
#include "manager/domain_document.h"
#include "manager/mailbox_dialogs.h"
#include "manager/manager_strings.h"
#include "manager/operation_password.h"
#include "manager/wx/manager_windows.h"
#include "platform/paths/program_folder.h"
#include "platform/root/root.h"

namespace orvel::manager {

#ifdef ORVEL_TEST_HOOKS
// The windows the smoke option of the tests can open, each on the
// installation's values; only in builds with the test hooks.
bool OpenSmokeWindow(ManagerContext& context, gui::Ui& ui, std::string_view name) {
  // Names are compared exactly, case included, and a matching branch returns as soon as its window
  // is done with. Each dialog model is a local of its branch, so it must be filled before
  // RunDialog and is gone afterwards.
  if (name == "OperationControl") {
    OperationControlDialog dialog;
    dialog.Load(context.run.user_ctl);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "DeleteConfirm") {
    DeleteConfirmation(context.texts, ui).Confirm("user1");
    return true;
  }
  if (name == "DomainDetail") {
    admin::DomainDetailDialog dialog("example.test", true);
    dialog.Read(context.settings);
    dialog.EditName(true);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "AccountMode") {
    admin::AccountModeDialog dialog(context.admin(), true);
    dialog.TieExportFormToSource();
    dialog.OnSelect(admin::kChooseSystemAccounts);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "Account") {
    AccountDialog dialog;
    dialog.OnInit(context);
    dialog.data.domain = "example.test";
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "AuthFile") {
    AuthFileDialog dialog;
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "AliasDialog") {
    AliasDialog dialog(context.texts);
    dialog.data = {"info@example.test", "user@example.test"};
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "ListDetail") {
    // This dialog takes its texts from the admin string table, not the manager's table behind
    // context.texts, but in the same language. The texts are declared before the dialog and so
    // outlive it.
    const gui::Texts list_texts(admin::AdminStrings(), context.texts.language());
    admin::ListDetailDialog dialog({context.settings, list_texts, ui, context.run.program_folder}, "", true);
    // Default list settings are loaded here, so the window does not depend on a list that exists.
    dialog.Load(common::ListSettings{});
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "MailboxControl") {
    MailboxControlDialog dialog;
    dialog.data.account = "user1";
    dialog.data.folder = "/var/lib/orvel/mail/user1/";
    dialog.data.enabled = true;
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "UseTime") {
    UseTimeDialog dialog;
    dialog.data.use_limitation = true;
    // Only the entry at index 1 is filled; the other days keep the defaults of the model.
    dialog.data.week[1] = {true, "09:00", "17:29"};
    ui.RunDialog(dialog);
    return true;
  }
  if (name == kAboutWindow) {
    OnAppAbout(context.texts, ui);
    return true;
  }
  if (name == "Password") {
    ui.Password(context.texts(kConfirmPasswordCaption), context.texts(kPasswordLabel));
    return true;
  }
  // An unknown name opens nothing, and false lets the caller tell that from a window that was
  // shown.
  return false;
}
#endif  // ORVEL_TEST_HOOKS

}  // namespace orvel::manager

// Start-up goes from the administration start to the manager's settings, then to the context built
// from both, and last to the program definition. The callbacks below capture these locals by
// reference, which holds because RunWindowedProgram is called while main's frame still exists.
int main(int argc, char** argv) {
  using namespace orvel;
  const admin::AdministrationStart start = admin::StartAdministration(manager::ManagerStrings(), argc, argv);
  manager::ManagerSettings run =
      manager::ReadManagerSettings(start.settings, start.args, platform::ExecutableFolder());
  manager::ManagerContext context{start.settings, start.texts, run};

  gui::wx::ProgramDefinition program;
  program.strings = manager::ManagerStrings();
  program.title_id = manager::kAppTitle;
  program.register_windows = [](gui::wx::WxUi& ui) { manager::RegisterManagerWindows(ui); };
  // The context and the run settings are captured by reference, so both must stay declared outside
  // this callback.
  program.run = admin::SingleInstanceRun(manager::kInstanceName, [&](gui::wx::WxUi& ui) {
    // The user's profile with its four recent files, kept from run to run.
    gui::wx::RecentFilesProfile profile(std::string(manager::kProfileKey),
                                        std::string(manager::kInstanceName), manager::kRecentFiles);
    profile.Load();
    // Operation control comes before the document is built and started, so anything it changes in
    // the context is in place by then.
    if (run.operation_control) manager::RunOperationControl(context, ui);
    manager::DomainDocument document(context, ui);
    document.Start();
    // The status is held back so that the profile can be saved after the main frame closes and
    // before the callback returns.
    const int status = manager::RunMainFrame(ui, context, document);
    profile.Save();
    return status;
  });
#ifdef ORVEL_TEST_HOOKS
  // The result of OpenSmokeWindow is passed on unchanged, false for an unknown name included.
  program.smoke = [&](gui::wx::WxUi& ui, std::string_view name) {
    return manager::OpenSmokeWindow(context, ui, name);
  };
#endif
  return gui::wx::RunWindowedProgram(argc, argv, program);
}
