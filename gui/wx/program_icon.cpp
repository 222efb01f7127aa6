/*
 * Turns each XPM picture into an icon and gathers them in one bundle, in order.
 */
#include "gui/wx/program_icon.h"

#include <wx/icon.h>

namespace orvel::gui::wx {

wxIconBundle IconBundle(std::initializer_list<XpmPicture> pictures) {
  wxIconBundle bundle;
  for (XpmPicture picture : pictures) bundle.AddIcon(wxIcon(picture));
  return bundle;
}

}  // namespace orvel::gui::wx
