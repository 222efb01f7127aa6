// The name of one message file of a mailbox folder: "%010lu-" with the
// UID as ten digits, six flag characters, "." and the mail extension, 21
// characters for "MSG". Flags change only by renaming the file (and its
// ".RCP" twin). Message order is name order, which is UID order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

// Positions of the flag characters in the name.
inline constexpr std::size_t kFlagRecent = 11;
inline constexpr std::size_t kFlagAnswered = 12;  // "1" answered, "2" $Forwarded, "3" both
inline constexpr std::size_t kFlagFlagged = 13;
inline constexpr std::size_t kFlagDeleted = 14;
inline constexpr std::size_t kFlagSeen = 15;
inline constexpr std::size_t kFlagDraft = 16;
inline constexpr std::size_t kMessageNameLength = 21;

// True for a name of exactly 21 characters of the form
// "<10 digits>-<6 flag characters>.MSG" (extension in any case).
bool IsMessageFileName(std::string_view name);

// The UID of a message file name (its first ten digits); 0 when the name
// has none.
std::uint32_t MessageUid(std::string_view name);

// True when the flag character at `position` is `value`.
inline bool MessageFlagIs(std::string_view name, std::size_t position, char value) {
  return name.size() > position && name[position] == value;
}

// The name of a new message: recent, no other flag ("%010lu-100000.<ext>").
std::string NewMessageName(std::uint32_t uid, std::string_view extension);

// `name` with its UID replaced by `uid` (flags and extension kept).
std::string WithUid(std::string_view name, std::uint32_t uid);

// The ".RCP" twin of a file name: the text from its last "." replaced by
// ".RCP"; empty when the name has no extension.
std::string TwinName(std::string_view name);

// One folder's message files, sorted by name (so by UID), taken in one
// listing. `ok` false when the folder could not be listed.
struct MessageListing {
  bool ok = false;
  std::vector<std::string> names;

  // The name of the first message with `uid`; nullptr when there is none.
  [[nodiscard]] const std::string* Find(std::uint32_t uid) const;
  std::string* Find(std::uint32_t uid) {
    return const_cast<std::string*>(static_cast<const MessageListing&>(*this).Find(uid));
  }
  // The UID of the last message, 0 when the folder holds none.
  [[nodiscard]] std::uint32_t HighestUid() const;
};

// ListMessageFiles: the files of `folder` named as messages (folders and
// names starting with "." left out).
MessageListing ListMessageFiles(const std::filesystem::path& folder);

}  // namespace orvel::common
