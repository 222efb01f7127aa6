// tallyrawin, the log analyzer's windowed front end.
#include <ctime>

#include "gui/wx/program.h"
#include "logreport/front_end.h"
#include "logreport/wx/front_windows.h"
#include "platform/paths/program_folder.h"

namespace orvel::logreport {

#ifdef ORVEL_TEST_HOOKS
// For the tests' smoke option, only in builds with the test hooks: opens
// one of the program's windows on the program folder's files; the
// mailing dialog's buttons are not pressed, so nothing is written.
bool OpenSmokeWindow(gui::Ui& ui, Language language, std::string_view name) {
  const std::filesystem::path folder = platform::ExecutableFolder();
  DirectRunner runner;
  if (name == kAnalysisWindow) {
    AnalysisDialog dialog(folder, language, std::time(nullptr), runner);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == kSenderEntryWindow) {
    SenderEntryDialog dialog(folder, language, runner);
    ui.RunDialog(dialog);
    return true;
  }
  if (name == kAboutWindow) {
    AboutDialog dialog;
    ui.RunDialog(dialog);
    return true;
  }
  if (name == "Message") {
    ui.Message(gui::Texts(FrontStrings(), language).Format(kMsgSendTestFailed, {"1"}),
               gui::MessageIcon::kError);
    return true;
  }
  return false;
}

#endif  // ORVEL_TEST_HOOKS

}  // namespace orvel::logreport

int main(int argc, char** argv) {
  using namespace orvel;
  gui::wx::ProgramDefinition program;
  program.strings = logreport::FrontStrings();
  program.title_id = logreport::kTitle;
  program.register_windows = [](gui::wx::WxUi& ui) { logreport::RegisterFrontWindows(ui); };
  program.run = [](gui::wx::WxUi& ui, const std::vector<std::string>&) {
    return logreport::RunFrontEnd(ui, platform::ExecutableFolder(), ui.texts().language());
  };
#ifdef ORVEL_TEST_HOOKS
  program.smoke = [](gui::wx::WxUi& ui, std::string_view name) {
    return logreport::OpenSmokeWindow(ui, ui.texts().language(), name);
  };
#endif
  return gui::wx::RunWindowedProgram(argc, argv, program);
}
