/*
 * Packs three embedded XPM images, named for sizes 16, 32 and 48, into one icon bundle.
 */
#include "manager/wx/manager_icon.xpm"
#include "manager/wx/manager_windows.h"

namespace orvel::manager {

wxIconBundle ManagerIcons() {
  return gui::wx::IconBundle({manager_icon_16_xpm, manager_icon_32_xpm, manager_icon_48_xpm});
}

}  // namespace orvel::manager
