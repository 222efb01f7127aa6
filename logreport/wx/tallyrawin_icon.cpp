/*
 * Bundles the 16, 32 and 48 pixel images, so a fitting size can be picked for each place.
 */
#include "logreport/wx/tallyrawin_icon.xpm"
#include "logreport/wx/front_windows.h"

namespace orvel::logreport {

wxIconBundle TallyrawinIcons() {
  return gui::wx::IconBundle({tallyrawin_icon_16_xpm, tallyrawin_icon_32_xpm, tallyrawin_icon_48_xpm});
}

}  // namespace orvel::logreport
