/*
 * Takes the panel from its command-line arguments to the closed sheet. RunControlPanel fixes the
 * order: account source, missing services, system password, loaded values, sheet; a refusal at the
 * service question or the password ends the run early. The steps share one ControlContext, whose
 * state must be complete before the title and pages are built from it. The operation password
 * checks stand apart from that run and are called when a page is about to change a domain's data,
 * as the Aliases page does.
 */
#include "control/control_startup.h"

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "control/about_page.h"
#include "control/account_mode.h"
#include "control/aliases_page.h"
#include "control/control_strings.h"
#include "control/domain_page.h"
#include "control/filter_page.h"
#include "control/lists_page.h"
#include "control/logging_page.h"
#include "control/mail_services.h"
#include "control/relay_page.h"
#include "control/services_page.h"
#include "control/setup_page.h"
#include "control/small_dialogs.h"
#include "control/ssl_page.h"
#include "platform/service/service_manager.h"

namespace orvel::control {
namespace {

// One attempt: the entry must equal `expected` exactly; Cancel and a wrong
// entry each have their message.
bool AskForPassword(const ControlContext& context, gui::Ui& ui, const std::string& expected, int caption,
                    int cancelled, int wrong) {
  const gui::Texts& t = context.texts;
  // An empty optional means Cancel, which differs from an empty entry: that one is compared and
  // refused as wrong, since both callers return before this point when the stored password is
  // empty.
  const std::optional<std::string> entered = ui.Password(t(caption), t(kPasswordLabel));
  if (!entered) {
    ui.Message(t(cancelled), gui::MessageIcon::kExclamation, {});
    return false;
  }
  if (*entered != expected) {
    ui.Message(t(wrong), gui::MessageIcon::kExclamation, {});
    return false;
  }
  return true;
}

}  // namespace

ControlState StateFromArguments(const std::vector<std::string>& args, const std::string& program_folder) {
  ControlState state;
  state.program_folder = program_folder;
  // The test for an empty argument also protects back(), which needs at least one character.
  // "D:/mail" becomes "D:/mail/", and "D:/mail/" stays as it is. The program folder gets no such
  // treatment, so the caller must pass it with its "/".
  if (!args.empty() && !args[0].empty()) {
    state.administered_folder = args[0];
    if (state.administered_folder.back() != '/') state.administered_folder += '/';
  }
  return state;
}

int IsReceiverInstalled() {
  // Reporting "installed" here keeps the caller from offering an installation that would need the
  // same service manager.
  if (!platform::OpenSCManager()) return 1;
  return platform::OpenService("ORVLRS") ? 1 : 0;
}

void InstallServices(const ControlContext& context, gui::Ui& ui) {
  ServiceAccountDialog account = ServiceAccountDialog::Preset();
  // The account is asked for once, before the loop, and used for all the services in the table.
  ui.RunDialog(account);
  if (!platform::OpenSCManager()) return;
  // SMTPSVC is demoted whatever the installations below bring; the other older services are
  // demoted only after InstallMailService has returned true for their successor.
  DemoteOlderService("SMTPSVC", platform::SERVICE_WIN32_SHARE_PROCESS);
  for (const ServiceRow& row : kServiceRowTable) {
    if (InstallMailService(context, ui, row, kStartupInstallMessages, account.LogonAccount())) {
      // The older service of the same role (the first one the row lists
      // after the receiver's SMTPSVC).
      const std::string_view older = row.name == "ORVLRS" ? row.older[1] : row.older[0];
      DemoteOlderService(older, platform::SERVICE_WIN32_OWN_PROCESS);
    }
  }
}

std::string SheetTitle(const ControlContext& context) {
  const gui::Texts& t = context.texts;
  std::string title(t(kAppTitle));
  if (context.state.account_mode == AccountBackend::kAccountDb) {
    // The own database is tested first. The LDAP title needs the setting to be on both at the
    // start and now: 1 at the start but 0 now gives the Windows title.
    title += t(kTitleSoftAccount);
  } else if (context.state.ldap_at_start != 0 && admin::Read(context.settings, admin::setting::kLdap) != 0) {
    title += t(kTitleLdapAccount);
  } else {
    title += t(kTitleWindowsAccount);
  }
  return title + " (" + std::string(t(kTitleLocal)) + ")";
}

gui::SheetModel BuildSheet(const ControlContext& context, gui::Ui& ui, const SheetValues& values) {
  gui::SheetModel sheet(std::string(kSheetWindow), SheetTitle(context));
  // The order of these calls is the tab order. AboutPage and AliasesPage keep a copy of the
  // context, but its members are references, so the settings, texts, state and ui must outlive the
  // sheet.
  sheet.AddPage(std::make_unique<SetupPage>(context, ui, values));
  sheet.AddPage(std::make_unique<SslPage>(context, ui, values));
  sheet.AddPage(std::make_unique<DomainPage>(context, ui, values));
  sheet.AddPage(std::make_unique<ServicesPage>(context, values, &ui));
  sheet.AddPage(std::make_unique<RelayPage>(context, ui, values));
  sheet.AddPage(std::make_unique<AliasesPage>(context, ui));
  sheet.AddPage(std::make_unique<ListsPage>(context, ui));
  sheet.AddPage(std::make_unique<LoggingPage>(context, values, &ui));
  sheet.AddPage(std::make_unique<FilterPage>(context, ui, values));
  sheet.AddPage(std::make_unique<AboutPage>(context, ui, values));
  return sheet;
}

bool CheckSystemPassword(const ControlContext& context, gui::Ui& ui, std::string& plain) {
  plain = common::UnscrambleText(admin::Read(context.settings, admin::setting::kSysPassword));
  // A std::string compares its full length, so anything left after a NUL would make the right
  // password fail: "ab" followed by two NULs is cut to "ab". The caller gets this cut text in
  // plain even when the entry is refused.
  if (const std::size_t nul = plain.find('\0'); nul != std::string::npos) plain.resize(nul);
  if (plain.empty()) return true;
  return AskForPassword(context, ui, plain, kSystemPasswordCaption, kMsgEnterSystemPassword,
                        kMsgIllegalSystemPassword);
}

bool CheckOperationPassword(const ControlContext& context, gui::Ui& ui, std::string_view domain) {
  // Both cheap tests come first, so the domain store is read only when a password could be
  // required.
  if (domain.empty() || admin::Read(context.settings, admin::setting::kOpPassword) == 0) {
    return true;
  }
  const std::string stored = common::DomainStore(context.settings).ReadOperationPassword(domain);
  if (stored.empty()) return true;
  return AskForPassword(context, ui, stored, kOperationPasswordCaption, kMsgEnterOperationPassword,
                        kMsgIllegalOperationPassword);
}

bool CheckAddressOperationPassword(const ControlContext& context, gui::Ui& ui, std::string_view address) {
  const std::size_t at = address.find('@');
  // Everything after the first "@" counts as the domain: "x@d1" gives "d1", and "x@d1@d2" gives
  // "d1@d2".
  return at == std::string_view::npos || CheckOperationPassword(context, ui, address.substr(at + 1));
}

std::vector<std::string> ManagerCommand(const ControlContext& context) {
  // The folder already ends with "/", so the name is simply appended: "D:/mail/" gives
  // "D:/mail/manager".
  std::vector<std::string> argv = {context.state.program_folder + std::string(kManagerProgram)};
  if (!context.state.administered_folder.empty()) argv.push_back(context.state.administered_folder);
  return argv;
}

int RunControlPanel(ControlContext& context, gui::Ui& ui) {
  const common::AdminSettings& s = context.settings;
  const gui::Texts& t = context.texts;
  // Must be read before SetupAccountMode, which picks its dialog by this value and may then write
  // the setting anew.
  context.state.ldap_at_start = admin::Read(s, admin::setting::kLdap);
  s.CreateRegKey(kZebKey);
  SetupAccountMode(context, ui);

  if (IsReceiverInstalled() == 0) {
    if (!ui.Question(t(kMsgReceiverNotRegistered), gui::MessageIcon::kExclamation, {})) {
      ui.Message(t(kMsgExecutionStopped), gui::MessageIcon::kExclamation, {});
      return 0;
    }
    InstallServices(context, ui);
  }
  // The installed program paths have no short form to take on here.

  std::string system_password;
  // A refusal ends the run here, but an account source or services set up above remain.
  if (!CheckSystemPassword(context, ui, system_password)) return 0;
  SheetValues values = LoadSheetValues(context, system_password);
  // Loading the values may itself write settings; those that failed are reported before the sheet
  // opens.
  admin::ReportSettingWrites(values.not_saved, t, ui);
  gui::SheetModel sheet = BuildSheet(context, ui, values);

  // Taken once, before the sheet, so that a domain added in the sheet cannot cause a second
  // launch. With domains listed the account manager is launched before the sheet; with none it is
  // launched after the sheet has closed, when the user has had the chance to enter one.
  const bool domains_listed = !common::DomainStore(s).ListLocalDomains().empty();
  if (values.account_manager != 0 && domains_listed) ui.Launch(ManagerCommand(context));
  ui.RunDialog(sheet);
  if (values.account_manager != 0 && !domains_listed) ui.Launch(ManagerCommand(context));
  return 0;
}

}  // namespace orvel::control
