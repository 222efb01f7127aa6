#include "platform/files/folder_chain.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/paths/expand.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace {

// A level that is there already or that others may make.
bool Passable(int error) { return error == EEXIST || error == EACCES || error == EPERM; }

bool MakeOne(const std::string& folder, bool last) {
  if (::mkdir(folder.c_str(), 0755) == 0) return true;
  // A level that is a file passes here and stops the walk one level down.
  return last || Passable(errno);
}

}  // namespace

bool MakeFolderChain(std::string_view path, ChainStop stop) {
  const std::string expanded =
      stop == ChainStop::kUserName
          ? platform::ExpandLeadingVars(path,
                                        [](std::string_view name) {
                                          return !platform::EqualNoCase(name, "HOME") &&
                                                 !platform::EqualNoCase(name, "USERNAME");
                                        })
          : platform::ExpandLeadingVars(path);
  if (expanded.empty() || expanded.front() != '/') return true;

  std::vector<std::string> parts;
  for (std::size_t pos = 1; pos <= expanded.size();) {
    std::size_t end = expanded.find('/', pos);
    if (end == std::string::npos) end = expanded.size();
    if (end > pos) parts.push_back(expanded.substr(pos, end - pos));
    pos = end + 1;
  }
  std::size_t count = parts.size();
  bool user_part = false;
  if (stop == ChainStop::kUserName) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (platform::StartsWithNoCase(parts[i], "%USERNAME%")) {
        count = i;
        user_part = true;
        break;
      }
    }
  }
  std::string folder;
  for (std::size_t i = 0; i < count; ++i) {
    folder += "/" + parts[i];
    // Below a "%USERNAME%" level every level made must be there.
    const bool last = !user_part && i + 1 == count;
    if (!MakeOne(folder, last)) return false;
  }
  return true;
}

}  // namespace orvel::platform
