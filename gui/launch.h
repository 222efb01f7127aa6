// Programs a windowed program starts and does not wait for: the other
// programs of the installation, a text editor for rule files, the desktop's
// opener for documents and web pages. Each is started with an argument
// vector and an absolute program path, never through a shell, so no file
// name or setting can become a command.
#pragma once

#include <string>
#include <vector>

namespace orvel::gui {

// Starts argv detached (argv[0] an absolute path); false when it could not
// be started.
bool LaunchDetached(const std::vector<std::string>& argv);

// Opens a text file for editing: the words of $VISUAL, else of $EDITOR
// (split at blanks; the program looked up in PATH), else xdg-open; the
// file is the last argument. Empty when no such program can be found.
std::vector<std::string> EditorCommand(const std::string& file);

// Opens a document or URL with the desktop's opener (xdg-open); empty when
// it cannot be found.
std::vector<std::string> OpenerCommand(const std::string& target);

}  // namespace orvel::gui
