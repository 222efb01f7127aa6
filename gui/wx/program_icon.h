// A program's icon in the sizes it is drawn in, for its windows: the window
// manager takes the one that fits a title bar, a task list or a minimised
// window. The pictures are XPM texts compiled into the program.
#pragma once

#include <wx/iconbndl.h>

#include <initializer_list>

namespace orvel::gui::wx {

using XpmPicture = const char* const*;

wxIconBundle IconBundle(std::initializer_list<XpmPicture> pictures);

}  // namespace orvel::gui::wx
