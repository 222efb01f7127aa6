// Showing a report: the desktop's opener (xdg-open) started on the file or
// file:// URL with an argument vector, not waited for.
#pragma once

#include <string>

namespace orvel::logreport {

// False when the opener could not be started.
bool OpenInViewer(const std::string& target);

}  // namespace orvel::logreport
