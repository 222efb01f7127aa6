// The keyboard's lock lights as the display shows them, for the status bar
// panes that show them (KANA, CAP, NUM, SCRL). They are read from the X
// server's keyboard indicators by their names ("Kana", "Caps Lock",
// "Num Lock", "Scroll Lock"), so a lock counts as on exactly when its light
// is lit; without an X display (a Wayland session without X) every lock
// reads off.
#pragma once

namespace orvel::gui::wx {

struct KeyLocks {
  bool kana = false;
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

KeyLocks ReadKeyLocks();

}  // namespace orvel::gui::wx
