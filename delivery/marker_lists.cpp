#include "delivery/marker_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/text_file.h"

namespace orvel::delivery {

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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
