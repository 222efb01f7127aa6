/*
 * Builds argument vectors for an editor or the desktop's opener, and starts such vectors detached.
 * The builders start nothing themselves; an empty vector from them, meaning no program was found,
 * makes LaunchDetached return false.
 */
#include "gui/launch.h"

#include <cstdlib>
#include <sstream>

#include "platform/process/detached.h"

namespace orvel::gui {
namespace {

// The words of a command setting with its program made absolute; empty
// when the program cannot be found.
std::vector<std::string> CommandWords(const std::string& setting) {
  // Splits at whitespace only, and quotes have no special meaning: "vim -f" gives two words, the
  // first then replaced by its full path.
  std::vector<std::string> words;
  std::istringstream in(setting);
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return {};
  words[0] = platform::FindProgramInPath(words[0]);
  if (words[0].empty() || words[0].front() != '/') return {};
  return words;
}

}  // namespace

bool LaunchDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0].front() != '/') return false;
  platform::DetachedOptions options;
  options.argv = argv;
  return platform::StartDetached(options) > 0;
}

std::vector<std::string> EditorCommand(const std::string& file) {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::vector<std::string> words = CommandWords(value);
    // A variable naming a program that cannot be found is passed over, so EDITOR still gets its
    // turn after VISUAL.
    if (words.empty()) continue;
    words.push_back(file);
    return words;
  }
  return OpenerCommand(file);
}

std::vector<std::string> OpenerCommand(const std::string& target) {
  std::vector<std::string> words = CommandWords("xdg-open");
  if (words.empty()) return {};
  words.push_back(target);
  return words;
}

}  // namespace orvel::gui
