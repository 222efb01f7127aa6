// orvlcontrol, the control panel.
#include "admin/list_detail.h"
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
namespace {

// The frame's small prompts as the panel shows them.
bool OpenPromptWindow(const ControlContext& context, gui::Ui& ui, std::string_view name) {
  const gui::Texts& t = context.texts;
  if (name == "Question") {
    ui.Question(t(kMsgReceiverNotRegistered), gui::MessageIcon::kExclamation, {});
    return true;
  }
  if (name == "Message") {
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
  return false;
}

// The windows the smoke option can open, each on the installation's values.
bool OpenSmokeWindow(ControlContext& context, gui::Ui& ui, std::string_view name) {
  const gui::Texts& t = context.texts;
  context.state.ldap_at_start = context.settings.GetRegDword(kZebKey, "LDAP", 0);
  if (name == "ControlSheet" || name.ends_with("Page")) {
    const SheetValues values = LoadSheetValues(context, {});
    gui::SheetModel sheet = BuildSheet(context, ui, values);
    for (std::size_t i = 0; i < sheet.pages().size(); ++i) {
      if (sheet.pages()[i]->WindowName() == name) sheet.set_initial_page(i);
    }
    if (name != kSheetWindow && sheet.FindPage(name) == nullptr) return false;
    ui.RunDialog(sheet);
    return true;
  }
  if (name == "SmtpDetails" || name == "Pop3Details" || name == "Imap4Details") {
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
    dialog.data.group = context.settings.GetRegString(kZebKey, "MailGroup", "ZEBUsers");
    dialog.OnSelect(admin::kChooseSystemAccounts);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "LdapDetails") {
    admin::LdapDetailsDialog dialog =
        admin::LdapDetailsDialog::Read(context.settings, context.settings.GetRegString(kZebKey, "Membership", ""),
                                context.settings.GetRegString(kZebKey, "MailGroup", "ZEBUsers"));
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "DomainDetail") {
    admin::DomainDetailDialog dialog("example.test", context.settings.GetRegDword(kZebKey, "LDAP", 0) != 0);
    dialog.Read(context.settings);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "ListDetail") {
    admin::ListDetailDialog dialog({context.settings, t, ui, context.state.program_folder}, "list@example.test",
                            false);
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
  return OpenPromptWindow(context, ui, name);
}

}  // namespace
}  // namespace orvel::control

int main(int argc, char** argv) {
  using namespace orvel;
  platform::InitRoot();
  common::AdminSettingsOptions options;
  options.lock_mirrored_reads = false;
  const common::AdminSettings settings = common::AdminSettings::Start(options);
  const gui::Texts texts(control::ControlStrings(), gui::UserLanguage());
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::string_view(argv[i]).starts_with("--")) args.emplace_back(argv[i]);
  }
  control::ControlState state = control::StateFromArguments(args, platform::ExecutableFolder());
  control::ControlContext context{settings, texts, state};

  gui::wx::ProgramDefinition program;
  program.strings = control::ControlStrings();
  program.title_id = control::kAppTitle;
  program.register_windows = [&](gui::wx::WxUi& ui) { control::RegisterControlWindows(ui, context); };
  program.run = [&](gui::wx::WxUi& ui, const std::vector<std::string>&) {
    // A second copy ends at once, silently.
    const platform::FileLock instance = gui::HoldSingleInstance(control::kInstanceName);
    if (!instance.held()) return 0;
    return control::RunControlPanel(context, ui);
  };
  program.smoke = [&](gui::wx::WxUi& ui, std::string_view name) {
    return control::OpenSmokeWindow(context, ui, name);
  };
  return gui::wx::RunWindowedProgram(argc, argv, program);
}
