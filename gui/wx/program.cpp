#include "gui/wx/program.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gui/language.h"
#include "gui/wx/window_trace.h"
#include "platform/root/root.h"

namespace orvel::gui::wx {
namespace {

constexpr std::string_view kSmokeOption = "--smoke-window=";

bool TestMode() {
  const char* value = std::getenv("ORVEL_GUI_TEST");
  return value != nullptr && *value != '\0';
}

void AssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
  std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
               line, static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(msg.utf8_str()));
  if (TestMode()) std::abort();
}

class App : public wxApp {
 public:
  App(const ProgramDefinition& definition, std::vector<std::string> args, std::string smoke)
      : definition_(definition), args_(std::move(args)), smoke_(std::move(smoke)) {}

  // No command-line parsing by wx: the program reads its own arguments.
  bool OnInit() override { return true; }

  int OnRun() override {
    // As wx's own OnRun does: a main loop ends when its last window is
    // closed (without it a closed main frame left the process running,
    // still holding the program's single-instance lock).
    SetExitOnFrameDelete(true);
    const Texts texts(definition_.strings, UserLanguage());
    WxUi ui(texts, std::string(texts(definition_.title_id)));
    if (definition_.register_windows) definition_.register_windows(ui);
    if (const char* trace = std::getenv("ORVEL_GUI_TRACE"); trace != nullptr && *trace != '\0') {
      StartWindowTrace(trace);
    }
    if (!smoke_.empty()) {
      ui.SetSmoke(true);
      if (!definition_.smoke || !definition_.smoke(ui, smoke_) || !ui.smoke_reported()) {
        std::cerr << "no window named " << smoke_ << "\n";
        return 2;
      }
      return 0;
    }
    return definition_.run(ui, args_);
  }

 private:
  const ProgramDefinition& definition_;
  std::vector<std::string> args_;
  std::string smoke_;
};

}  // namespace

int RunWindowedProgram(int argc, char** argv, const ProgramDefinition& definition) {
  platform::InitRoot();
  std::vector<std::string> args;
  std::string smoke;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kSmokeOption)) {
      smoke = arg.substr(kSmokeOption.size());
    } else {
      args.emplace_back(arg);
    }
  }
  wxSetAssertHandler(AssertHandler);
  wxApp::SetInstance(new App(definition, std::move(args), std::move(smoke)));
  // wx sees only the program name: the arguments are the program's.
  int wx_argc = 1;
  char* wx_argv[] = {argv[0], nullptr};
  return wxEntry(wx_argc, wx_argv);
}

}  // namespace orvel::gui::wx
