/*
 * Opens manager.log anew for each call and appends one flattened copy of the text; the stream's
 * destructor closes the file.
 */
#include "manager/manager_log.h"

#include <fstream>
#include <string>

namespace orvel::manager {

void WriteManagerLog(std::string_view text) {
  std::ofstream out("manager.log", std::ios::app | std::ios::binary);
  if (!out) return;
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line += '\n';
  out << line;
}

}  // namespace orvel::manager
