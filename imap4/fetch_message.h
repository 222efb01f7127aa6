// The message a FETCH works on: the message text of one stored message
// file (plain or scrambled, dot-unstuffed, without its end line), read as
// often as the items need it. A file up to the given size is read once and
// held; a larger one is streamed again for each item, so memory stays
// bounded whatever the message's size. One message is open at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/mime_parts.h"

namespace orvel::imap4 {

// Stored files up to this size are held whole.
inline constexpr std::uint64_t kWholeMessageLimit = 4u << 20;

class FetchMessage {
 public:
  using Sink = std::function<void(std::string_view)>;

  // `whole_limit`: files of at most this many octets are held.
  explicit FetchMessage(std::filesystem::path file, std::uint64_t whole_limit = kWholeMessageLimit);

  // false when the file cannot be opened (then every read gives nothing).
  bool Open();
  [[nodiscard]] bool held() const { return held_; }

  // Gives `sink` the octets [begin, end) of the message text, in pieces.
  // false when the file could not be read again.
  bool Read(std::uint64_t begin, std::uint64_t end, const Sink& sink);

  // The MIME structure, walked once on first use; its size() is the
  // number of octets of the message text (RFC822.SIZE, BODY[]).
  const common::MimeTree& Tree();

 private:
  std::filesystem::path file_;
  std::uint64_t whole_limit_;
  bool opened_ = false;
  bool held_ = false;
  std::string text_;
  std::optional<common::MimeTree> tree_;
};

}  // namespace orvel::imap4
