// The start of a windowed program: wx set up on GTK, the language from the
// user's locale, the program's windows registered, then its controller run
// (it shows its windows modally through the Ui and returns the exit status).
//
// Test mode, for the tests only:
// - ORVEL_GUI_TEST set: a failed wx assertion ends the program with a report
//   on standard error (instead of a dialog nobody can answer);
// - ORVEL_GUI_TRACE=<file>: window snapshots go to that file (window_trace.h);
// - the hidden option "--smoke-window=<name>" opens one named window of the
//   program on the installation that ORVEL_ROOT names, prints its geometry
//   and layout faults as one JSON line on standard output, and closes it when
//   standard input ends.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/string_table.h"
#include "gui/wx/wx_ui.h"

namespace orvel::gui::wx {

struct ProgramDefinition {
  std::span<const StringEntry> strings;  // the program's string table
  int title_id = 0;                      // its title: the caption of messages
  std::function<void(WxUi&)> register_windows;
  // The program: its arguments (without the program name); the exit status.
  std::function<int(WxUi&, const std::vector<std::string>&)> run;
  // Opens the named window (the first window it runs is reported); false
  // when the program has no window of that name.
  std::function<bool(WxUi&, std::string_view)> smoke;
};

int RunWindowedProgram(int argc, char** argv, const ProgramDefinition& definition);

}  // namespace orvel::gui::wx
