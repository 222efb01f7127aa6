// The start the windowed administration programs share: the installation
// root, the settings layer as the windowed editors use it, the texts in the
// user's language, the command line's arguments that are not options, and
// the rule that only one copy of a program runs at a time.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings/admin_settings.h"
#include "gui/string_table.h"
#include "gui/wx/wx_ui.h"

namespace orvel::admin {

struct AdministrationStart {
  common::AdminSettings settings;
  gui::Texts texts;
  std::vector<std::string> args;  // without the program name and "--" options
};

// Mirrored values are read without their lock files: the windowed editors
// only show them, and mirror writes are published whole.
AdministrationStart StartAdministration(std::span<const gui::StringEntry> strings, int argc, char** argv);

// The program's run: a second copy of `instance` ends at once, silently;
// the first runs `run` and returns its exit status.
std::function<int(gui::wx::WxUi&, const std::vector<std::string>&)> SingleInstanceRun(
    std::string_view instance, std::function<int(gui::wx::WxUi&)> run);

}  // namespace orvel::admin
