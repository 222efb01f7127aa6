/*
 * Reads, checks and writes a mailbox's own size limit, and measures stored messages against it.
 * GetMailBoxSize ties the parts together: it finds the folder, picks the limit, then lets
 * AddFolderSize walk the tree until the answer is certain. Zero means "no limit of its own" in the
 * file and "no limit" in the default setting.
 */
#include "common/mailbox/mailbox_size.h"

#include <string>
#include <system_error>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/service/service_state.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"

namespace orvel::common {
namespace {

// A bare ".msg" is not counted: something must stand before the extension.
bool IsMessageFile(const std::string& name) {
  return name.size() > 4 && platform::NameEqualNoCase(std::string_view(name).substr(name.size() - 4), ".msg");
}

}  // namespace

std::uint64_t GetMailBoxLimit(const std::filesystem::path& folder) {
  std::string text;
  if (!platform::ReadKeptFile(folder, kSizeFileName, text)) return 0;
  std::size_t pos = text.find_first_not_of(" \t\r\n");
  if (pos == std::string::npos) return 0;
  // Reading is lenient: "+500 KB" gives 500, while "-5" has no leading digit and gives 0.
  if (text[pos] == '+') ++pos;
  std::uint64_t value = 0;
  bool digits = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 just reaches the 64-bit maximum, and a 6 is
    // refused.
    const std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    // A number beyond 64 bits is no readable limit.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
    digits = true;
  }
  return digits ? value : 0;
}

// Stricter than GetMailBoxLimit: one foreign character refuses the whole text. The result is set
// to 0 first, so the caller must check the return value to tell a refusal from "no limit".
bool ParseMailBoxLimit(std::string_view text, std::uint64_t& limit) {
  limit = 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  limit = value;
  return true;
}

bool WriteMailBoxLimit(const std::filesystem::path& folder, std::uint64_t limit) {
  const std::filesystem::path file = platform::PathNoCase(folder, kSizeFileName);
  if (limit == 0) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !ec;
  }
  return platform::PublishFile(file, std::to_string(limit));
}

// Files of this folder are added first and sub-folders only remembered, so the directory iterator
// is closed before the recursion starts. The caller sets the starting sum, which is carried
// through all levels. Entries whose status or size cannot be read are skipped.
void AddFolderSize(const std::filesystem::path& folder, std::uint64_t& sum, std::uint64_t limit) {
  std::error_code ec;
  std::vector<std::filesystem::path> subfolders;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    std::error_code sec;
    const std::filesystem::file_status st = entry.symlink_status(sec);
    if (sec) continue;
    if (std::filesystem::is_directory(st)) {
      subfolders.push_back(entry.path());
      continue;
    }
    if (!std::filesystem::is_regular_file(st) || !IsMessageFile(entry.path().filename().string())) continue;
    const std::uintmax_t size = entry.file_size(sec);
    if (sec) continue;
    // Stays at the maximum instead of wrapping to a small sum that would look within the limit.
    sum = (UINT64_MAX - sum < size) ? UINT64_MAX : sum + size;
    // After an early stop the sum is only a lower bound: with limit 1000 and files of 600, 500 and
    // 300 read in that order, it ends at 1100.
    if (sum > limit) return;
  }
  for (const std::filesystem::path& sub : subfolders) {
    AddFolderSize(sub, sum, limit);
    if (sum > limit) return;
  }
}

int GetMailBoxSize(const MailboxSettings& s, std::string_view address, bool counts, bool other_host) {
  if (!counts || other_host) return 1;
  std::string folder;
  if (!GetMailBoxFolder(s, address, folder)) return 1;
  std::uint64_t limit = GetMailBoxLimit(folder);
  // The mailbox's own limit wins over the default, even when it is the larger one.
  if (limit == 0) limit = s.mail_in_box_size;
  if (limit == 0) return 1;
  DebugPrint("Start GetMailBoxSize = %llu byte.\n", static_cast<unsigned long long>(limit));
  std::uint64_t sum = 0;
  AddFolderSize(folder, sum, limit);
  return sum > limit ? 0 : 1;
}

}  // namespace orvel::common
