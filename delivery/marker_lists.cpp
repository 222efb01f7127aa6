#include "delivery/marker_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/fd_write.h"
#include "platform/files/text_file.h"

namespace orvel::delivery {

using platform::WriteAll;

namespace {

bool WriteLine(const std::filesystem::path& list, std::string_view address, int flags) {
  int fd = ::open(list.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  std::string line(address);
  line += "\r\n";
  bool ok = WriteAll(fd, line);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool AppendListLine(const std::filesystem::path& list, std::string_view address) {
  return WriteLine(list, address, O_APPEND);
}

bool RewriteList(const std::filesystem::path& list, std::string_view address) {
  return WriteLine(list, address, O_TRUNC);
}

bool ReadListLines(const std::filesystem::path& list, std::vector<std::string>& out) {
  out.clear();
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(list, lines)) return false;
  for (std::string& l : lines) {
    if (!l.empty()) out.push_back(std::move(l));
  }
  return true;
}

}  // namespace orvel::delivery
