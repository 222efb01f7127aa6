// The message a FETCH (or a SEARCH) works on: the message text of one
// stored message file (plain or scrambled, dot-unstuffed, without its end
// line). The file is opened once for the whole FETCH line: its status
// (size, INTERNALDATE) comes from the open file, its MIME structure is
// walked while it is read, and every item reads the text again from the
// same open file. A file up to the given size is read once and held, so
// memory stays bounded whatever the message's size.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/mailbox/message_reader.h"
#include "common/mailtext/mime_parts.h"

namespace orvel::imap4 {

// Stored files up to this size are held whole.
inline constexpr std::uint64_t kWholeMessageLimit = 4u << 20;

class FetchMessage {
 public:
  using Sink = std::function<void(std::string_view)>;

  // `whole_limit`: files of at most this many octets are held; `walk`:
  // the walk of the structure, made while a held message is read (without
  // it, the structure is walked with the default limits when it is asked
  // for).
  explicit FetchMessage(std::filesystem::path file, std::uint64_t whole_limit = kWholeMessageLimit,
                        std::optional<common::MimeLimits> walk = std::nullopt);

  // Opens the file (the only time it is opened). false when it cannot be
  // opened (then every read gives nothing).
  bool Open();
  [[nodiscard]] bool held() const { return held_; }

  // Gives `sink` the octets [begin, end) of the message text, in pieces.
  // false when the file could not be read again.
  bool Read(std::uint64_t begin, std::uint64_t end, const Sink& sink);

  // The MIME structure, walked while the text is first read; its size()
  // is the number of octets of the message text (RFC822.SIZE, BODY[]).
  const common::MimeTree& Tree();

  // The open file's last-write time; nullopt when it is not open.
  [[nodiscard]] std::optional<std::time_t> ModifiedTime() const;

 private:
  // One pass over the text from its start, until `more` says stop.
  bool Pass(const std::function<bool(std::string_view)>& more);

  std::filesystem::path file_;
  std::uint64_t whole_limit_;
  std::optional<common::MimeLimits> walk_;
  common::MessageReader reader_;
  bool opened_ = false;
  bool held_ = false;
  std::optional<std::time_t> modified_;
  std::string text_;
  std::optional<common::MimeTree> tree_;
};

}  // namespace orvel::imap4
