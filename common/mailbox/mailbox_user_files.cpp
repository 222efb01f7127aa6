/*
 * Decides which names and values may enter or leave a mailbox folder, by comparing text only and
 * without touching the disk. Writing needs a match in a fixed list, reading needs just a plain
 * name, and the password files are excluded from both.
 */
#include "common/mailbox/mailbox_user_files.h"

#include "common/mailbox/mailbox_file_names.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr std::string_view kUserWritable[] = {
    kAutoReplyTextName, kReplyCopyTextName, kReplyFailTextName, kReplyFailCopyTextName, kYesReplyName,
    kReplyKeyName,      kNoReplyName,       kRepliedName,       kPermitFromName,
};

bool IsPasswordFile(std::string_view name, std::span<const std::string> password_files) {
  for (const std::string& password_file : password_files) {
    if (platform::EqualNoCase(name, password_file)) return true;
  }
  return false;
}

}  // namespace

bool IsOneLineValue(std::string_view value) {
  // Length 3 makes the NUL part of the searched set.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsPlainMailboxFileName(std::string_view name) {
  return platform::IsSafeName(name) && name.find(':') == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

bool IsUserWritableMailboxFile(std::string_view name, std::span<const std::string> password_files) {
  // Comes before the list, because a service setting may give the password file one of the listed
  // names.
  if (IsPasswordFile(name, password_files)) return false;
  for (std::string_view allowed : kUserWritable) {
    if (platform::EqualNoCase(name, allowed)) return true;
  }
  return false;
}

// The plain-name test is needed here because no fixed list limits the name, which could otherwise
// lead out of the folder.
bool IsUserReadableMailboxFile(std::string_view name, std::span<const std::string> password_files) {
  return IsPlainMailboxFileName(name) && !IsPasswordFile(name, password_files);
}

}  // namespace orvel::common
