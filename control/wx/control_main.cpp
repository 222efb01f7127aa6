// orvlcontrol, the control panel.
#include "admin/list_detail.h"
#include "admin/wx/administration_start.h"
#include "common/settings/admin_settings.h"
#include "control/account_mode.h"
#include "control/control_startup.h"
#include "control/control_strings.h"
#include "control/delivery_details.h"
#include "control/domain_page.h"
#include "control/listen_details.h"
#include "control/small_dialogs.h"
#include "control/wx/control_windows.h"
#include "gui/credential_dialog.h"
#include "gui/language.h"
#include "gui/single_instance.h"
#include "gui/wx/program.h"
#include "platform/paths/program_folder.h"
#include "platform/root/root.h"

namespace orvel::control {

#ifdef ORVEL_TEST_HOOKS
namespace {

// The frame's small prompts as the panel shows them.
bool OpenPromptWindow(const ControlContext& context, gui::Ui& ui, std::string_view name) {
  const gui::Texts& t = context.texts;
  if (name == "Question") {
    ui.Question(t(kMsgReceiverNotRegistered), gui::MessageIcon::kExclamation, {});
    return true;
  }
  if (name == "Message") {
    // The path is joined without a separator, so program_folder has to end in one for the message
    // to name a file inside that folder.
    ui.Message(t.Format(kMsgStartupInserted, {context.state.program_folder + "orvlrs"}),
               gui::MessageIcon::kExclamation, {});
    return true;
  }
  if (name == "Password") {
    ui.Password(t(kSystemPasswordCaption), t(kPasswordLabel));
    return true;
  }
  if (name == gui::kCredentialWindow) {
    gui::CredentialDialog dialog("updates.example.test", "orvel updates");
    ui.RunDialog(dialog);
    return true;
  }
  // False means that no prompt has this name; OpenSmokeWindow hands the answer on to its own
  // caller.
  return false;
}

}  // namespace

// The windows the smoke option of the tests can open, each on the
// installation's values; only in builds with the test hooks.
bool OpenSmokeWindow(ControlContext& context, gui::Ui& ui, std::string_view name) {
  const gui::Texts& t = context.texts;
  // Set before a window is chosen, because the AccountMode branch below reads it from the state
  // instead of from the settings.
  context.state.ldap_at_start = admin::Read(context.settings, admin::setting::kLdap);
  // A page is not opened alone: its name opens the whole sheet with that page in front. "SslPage",
  // for example, passes this test by its ending and is then looked up among the sheet's pages.
  if (name == "ControlSheet" || name.ends_with("Page")) {
    const SheetValues values = LoadSheetValues(context, {});
    gui::SheetModel sheet = BuildSheet(context, ui, values);
    // The index of the page with the wanted name becomes the initial page, so a match on the third
    // page sets 2. When the sheet itself was asked for and no page has that name, the initial page
    // is left as BuildSheet made it.
    for (std::size_t i = 0; i < sheet.pages().size(); ++i) {
      if (sheet.pages()[i]->WindowName() == name) sheet.set_initial_page(i);
    }
    // The ending "Page" alone proves nothing, so a name that belongs to no page is turned down
    // here, before a dialog appears.
    if (name != kSheetWindow && sheet.FindPage(name) == nullptr) return false;
    ui.RunDialog(sheet);
    return true;
  }
  if (name == "SmtpDetails" || name == "Pop3Details" || name == "Imap4Details") {
    // IMAP4 needs no test of its own, since the condition above lets through just these three
    // names.
    const ListenService service = name == "SmtpDetails"   ? ListenService::kSmtp
                                  : name == "Pop3Details" ? ListenService::kPop3
                                                          : ListenService::kImap4;
    ListenDetailsDialog dialog(context, service);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "DeliveryDetails") {
    DeliveryDetailsDialog dialog(context);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "AccountMode") {
    admin::AccountModeDialog dialog(context, context.state.ldap_at_start != 0);
    // The group is filled in before OnSelect runs, so the handler for choosing system accounts
    // already finds it in the dialog's data.
    dialog.data.group = admin::Read(context.settings, admin::setting::kMailGroup);
    dialog.OnSelect(admin::kChooseSystemAccounts);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "LdapDetails") {
    admin::LdapDetailsDialog dialog = admin::LdapDetailsDialog::Read(
        context.settings, admin::Read(context.settings, admin::setting::kMembership),
        admin::Read(context.settings, admin::setting::kMailGroup));
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "DomainDetail") {
    admin::DomainDetailDialog dialog("example.test",
                                     admin::Read(context.settings, admin::setting::kLdap) != 0);
    dialog.Read(context.settings);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "ListDetail") {
    admin::ListDetailDialog dialog({context.settings, t, ui, context.state.program_folder},
                                   "list@example.test", false);
    // The list is read under the same address the dialog was built with; both have to change
    // together.
    dialog.Load(common::ListStore(context.settings).ReadListSettings("list@example.test"));
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "ServiceAccount") {
    ServiceAccountDialog dialog = ServiceAccountDialog::Preset();
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "MessageId") {
    MessageIdDialog dialog;
    ui.RunDialog(dialog);
    return true;
  }
  // Names not matched above are tried as prompts, and an unknown one ends as false.
  return OpenPromptWindow(context, ui, name);
}
#endif  // ORVEL_TEST_HOOKS

}  // namespace orvel::control

// Startup runs in a fixed order: the administration start yields settings, texts and arguments,
// the arguments and the program folder yield the state, and the three together form the context
// the windows work on. The callbacks below capture main's locals by reference, which holds because
// those locals live until RunWindowedProgram returns.
int main(int argc, char** argv) {
  using namespace orvel;
  const admin::AdministrationStart start = admin::StartAdministration(control::ControlStrings(), argc, argv);
  control::ControlState state = control::StateFromArguments(start.args, platform::ExecutableFolder());
  control::ControlContext context{start.settings, start.texts, state};

  gui::wx::ProgramDefinition program;
  program.strings = control::ControlStrings();
  program.title_id = control::kAppTitle;
  program.register_windows = [&](gui::wx::WxUi& ui) { control::RegisterControlWindows(ui, context); };
  // The panel's run function is wrapped under the instance name, so RunControlPanel is reached
  // through the single-instance handling and not called directly.
  program.run = admin::SingleInstanceRun(
      control::kInstanceName, [&](gui::wx::WxUi& ui) { return control::RunControlPanel(context, ui); });
#ifdef ORVEL_TEST_HOOKS
  // Set only in builds with the test hooks, as OpenSmokeWindow does not exist in others.
  program.smoke = [&](gui::wx::WxUi& ui, std::string_view name) {
    return control::OpenSmokeWindow(context, ui, name);
  };
#endif
  return gui::wx::RunWindowedProgram(argc, argv, program);
}
