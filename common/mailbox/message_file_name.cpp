/*
 * Builds, checks and takes apart message file names, and lists a folder's messages for lookup by
 * UID. The zero-padded UID at the front makes text order equal number order, and MessageListing
 * relies on this for its binary search and for the highest UID.
 */
#include "common/mailbox/message_file_name.h"

#include <algorithm>

#include "platform/files/folder_lookup.h"

namespace orvel::common {

// The length test comes first and makes the fixed positions valid. The six flag characters are not
// checked.
bool IsMessageFileName(std::string_view name) {
  if (name.size() != kMessageNameLength) return false;
  for (std::size_t i = 0; i < 10; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return name[10] == '-' && name[17] == '.' && platform::NameEqualNoCase(name.substr(18), "MSG");
}

// Ten digits can exceed 32 bits, so the sum is kept in 64: "4294967295" is returned as it is,
// "4294967296" gives 0.
std::uint32_t MessageUid(std::string_view name) {
  if (name.size() < 10) return 0;
  std::uint64_t uid = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    uid = uid * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return uid > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(uid);
}

namespace {

// 42 becomes "0000000042"; the largest 32-bit value has exactly ten digits and needs no padding.
std::string TenDigits(std::uint32_t uid) {
  std::string digits = std::to_string(uid);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

}  // namespace

std::string NewMessageName(std::uint32_t uid, std::string_view extension) {
  return TenDigits(uid) + "-100000." + std::string(extension);
}

// Replaces the first ten characters unchecked: "0000000042-100001.MSG" with UID 7 becomes
// "0000000007-100001.MSG".
std::string WithUid(std::string_view name, std::uint32_t uid) {
  return TenDigits(uid) + std::string(name.size() > 10 ? name.substr(10) : std::string_view());
}

std::string TwinName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(0, dot)) + ".RCP";
}

// Needs the names in ascending UID order; code that changes a name in the listing must keep that
// order. The lower bound gives the first of several equal UIDs.
const std::string* MessageListing::Find(std::uint32_t uid) const {
  const auto it = std::lower_bound(
      names.begin(), names.end(), uid,
      [](const std::string& name, std::uint32_t wanted) { return MessageUid(name) < wanted; });
  if (it == names.end() || MessageUid(*it) != uid) return nullptr;
  return &*it;
}

std::uint32_t MessageListing::HighestUid() const { return names.empty() ? 0 : MessageUid(names.back()); }

MessageListing ListMessageFiles(const std::filesystem::path& folder) {
  MessageListing listing;
  std::vector<std::string> names =
      platform::ListMatching(folder, "*-??????.MSG", platform::EntryKind::kFiles, &listing.ok);
  for (std::string& name : names) {
    // The pattern does not demand digits or an exact length, so each match is checked again before
    // MessageUid is applied to it.
    if (IsMessageFileName(name)) listing.names.push_back(std::move(name));
  }
  return listing;
}

}  // namespace orvel::common
