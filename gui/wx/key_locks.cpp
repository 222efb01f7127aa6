#include "gui/wx/key_locks.h"

#include <wx/utils.h>

// After every wx header: the X headers define macros (None, Bool, Status)
// that wx's own names would meet.
#include <X11/XKBlib.h>

namespace orvel::gui::wx {
namespace {

// On when the display's keyboard has an indicator of that name and it is
// lit. An atom that does not exist yet names no indicator.
bool Lit(Display* display, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on != False;
}

bool HasXkb(Display* display) {
  static const bool present = [display] {
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor) != False;
  }();
  return present;
}

}  // namespace

KeyLocks ReadKeyLocks() {
  KeyLocks locks;
  const wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type != wxDisplayX11 || info.dpy == nullptr) return locks;
  auto* display = static_cast<Display*>(info.dpy);
  if (!HasXkb(display)) return locks;
  locks.kana = Lit(display, "Kana");
  locks.caps = Lit(display, "Caps Lock");
  locks.num = Lit(display, "Num Lock");
  locks.scroll = Lit(display, "Scroll Lock");
  return locks;
}

}  // namespace orvel::gui::wx
