// What the windows of a program look like, as text for tests: every shown
// control with its name, kind, text or value, state and place on the
// screen. In test mode (ORVEL_GUI_TRACE names a file) a snapshot of all
// shown windows is appended to that file whenever it changes, one JSON
// object per line, so a test driving the program with the mouse and
// keyboard knows where to click and what the program shows. The smoke
// report adds the layout faults a window shows (a control cut off by its
// parent, a text larger than its control, two controls on top of each
// other) and the texts it lacks (a title, button, check box, radio button,
// group box or tab without a text).
#pragma once

#include <wx/window.h>

#include <string>

namespace orvel::gui::wx {

// One JSON object: {"name","title","rect","controls":[...]}.
std::string WindowJson(wxWindow& top);

// WindowJson plus "problems": the layout and text faults found.
std::string SmokeReport(wxWindow& top);

// Appends a snapshot line to `path` after every event that changed one.
void StartWindowTrace(const std::string& path);

}  // namespace orvel::gui::wx
