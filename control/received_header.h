// The receiver's "Received:" template header.dat: made from a commented
// default when it does not exist (the comment block in the user's
// language), then opened in the text editor. An existing file is never
// changed.
#pragma once

#include <filesystem>
#include <string>

#include "control/control_context.h"
#include "admin/rule_file.h"
#include "gui/language.h"
#include "gui/ui.h"

namespace orvel::control {

// The default file's bytes: the comment block (Japanese in Shift-JIS for a
// Japanese user, else English), then the common lines; CR LF line ends.
std::string DefaultReceivedHeader(gui::Language language);

// Creates header.dat when missing, then starts the editor on it. Without a
// receiver folder only a message is shown.
void EditReceivedHeader(const ControlContext& context, gui::Ui& ui);

}  // namespace orvel::control
