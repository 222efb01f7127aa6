// quickset, the setup wizard.
#include <algorithm>

#include "gui/wx/program.h"
#include "platform/paths/program_folder.h"
#include "wizard/setup_wizard.h"
#include "wizard/wizard_pages.h"
#include "wizard/wizard_strings.h"
#include "wizard/wx/wizard_windows.h"

namespace orvel::wizard {

#ifdef ORVEL_TEST_HOOKS
// For the tests' smoke option, only in builds with the test hooks: opens
// the wizard on one of its pages with the installation's values, or
// a message the program shows; nothing is written and no group is made.
bool OpenSmokeWindow(gui::Ui& ui, const gui::Texts& texts, std::string_view name) {
  if (name == "Message" || name == "Question") {
    if (name == "Message") {
      ui.Message(texts.Format(kMsgSpoolFolderFailed, {"/nonexistent/spool"}), gui::MessageIcon::kError,
                 texts(kAppTitle));
    } else {
      ui.Question(texts.Format(kMsgOverwriteFile, {"domain.dat"}), gui::MessageIcon::kExclamation,
                  texts(kAppTitle));
    }
    return true;
  }
  const RunSettings run = ReadRunSettings(platform::ExecutableFolder());
  const common::AdminSettings settings(run.options, run.clustering, run.mirror_spool);
  WizardState state;
  state.answers.spool_folder = SpoolPreset(settings);
  GroupAccess groups = GroupAccess::System();
  groups.create = nullptr;
  WizardContext context{settings, texts, state, groups};
  gui::WizardSheet sheet = BuildWizardSheet(context);
  const auto first = std::find_if(sheet.pages().begin(), sheet.pages().end(),
                                  [&](const auto& page) { return page->WindowName() == name; });
  if (name != kSheetWindow && first == sheet.pages().end()) return false;
  if (first != sheet.pages().end()) {
    // The page as the user reaches it: walked to from page 1, so that its
    // buttons and summary are the ones it would show.
    if (name == "LocalGroupPage") state.answers.kind = kLocalAccounts;
    if (name == "DirectoryPage") state.answers.kind = kDirectoryAccounts;
    const auto index = static_cast<std::size_t>(first - sheet.pages().begin());
    sheet.Start();
    while (sheet.current() != index && sheet.Next()) {
    }
    sheet.set_initial_page(index);
  }
  ui.RunDialog(sheet);
  return true;
}

#endif  // ORVEL_TEST_HOOKS

}  // namespace orvel::wizard

int main(int argc, char** argv) {
  using namespace orvel;
  gui::wx::ProgramDefinition program;
  program.strings = wizard::WizardStrings();
  program.title_id = wizard::kAppTitle;
  program.register_windows = [](gui::wx::WxUi& ui) { wizard::RegisterWizardWindows(ui); };
  program.run = [](gui::wx::WxUi& ui, const std::vector<std::string>&) {
    return wizard::RunSetupWizard(platform::ExecutableFolder(), ui.texts(), ui,
                                  wizard::GroupAccess::System());
  };
#ifdef ORVEL_TEST_HOOKS
  program.smoke = [](gui::wx::WxUi& ui, std::string_view name) {
    return wizard::OpenSmokeWindow(ui, ui.texts(), name);
  };
#endif
  return gui::wx::RunWindowedProgram(argc, argv, program);
}
