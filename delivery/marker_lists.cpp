/*
 * Keeps address lists as text files with one CR LF line per address. All writes go through
 * WriteText, whose flags decide whether the old content stays (O_APPEND) or goes (O_TRUNC).
 */
#include "delivery/marker_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/fd_write.h"
#include "platform/files/text_file.h"

namespace orvel::delivery {

using platform::WriteAll;

namespace {

// One count per thread, so other workers' lists do not disturb a caller's comparison.
thread_local std::uint64_t t_list_writes = 0;

bool WriteText(const std::filesystem::path& list, std::string_view text, int flags) {
  // Counted before the open, so a failed attempt also shows as a change.
  ++t_list_writes;
  int fd = ::open(list.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  // With empty text the open alone does the work: it creates the list or, with O_TRUNC, empties
  // it.
  bool ok = text.empty() || WriteAll(fd, text);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool WriteLine(const std::filesystem::path& list, std::string_view address, int flags) {
  std::string line(address);
  line += "\r\n";
  return WriteText(list, line, flags);
}

}  // namespace

std::uint64_t ListWritesOfThisThread() { return t_list_writes; }

bool AppendListLine(const std::filesystem::path& list, std::string_view address) {
  return WriteLine(list, address, O_APPEND);
}

bool RewriteList(const std::filesystem::path& list, std::string_view address) {
  return WriteLine(list, address, O_TRUNC);
}

bool RewriteListLines(const std::filesystem::path& list, const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& a : addresses) text += a + "\r\n";
  return WriteText(list, text, O_TRUNC);
}

bool EnsureList(const std::filesystem::path& list) { return WriteText(list, {}, O_APPEND); }

bool ReadListLines(const std::filesystem::path& list, std::vector<std::string>& out) {
  // Cleared first, so a failed read leaves no old addresses behind.
  out.clear();
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(list, lines)) return false;
  for (std::string& l : lines) {
    if (!l.empty()) out.push_back(std::move(l));
  }
  return true;
}

}  // namespace orvel::delivery
