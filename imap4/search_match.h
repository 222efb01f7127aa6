// One message tested against a search program: flags and numbers from
// what the folder listing knows, dates and sizes from the file, strings
// from the message text. Header fields are searched unfolded, with their
// encoded words decoded; body lines as stored and quoted-printable
// decoded. A message file that cannot be read matches no key that needs
// it (so NOT of such a key matches).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/mailtext/header_reader.h"
#include "imap4/fetch_message.h"
#include "imap4/search_keys.h"

namespace orvel::imap4 {

struct SearchOptions {
  std::uint32_t message_count = 0;  // "*" of sequence numbers
  std::uint32_t highest_uid = 0;    // "*" of UIDs
  std::uint32_t access_type = 0;    // file time of date keys: 0 written, 1 accessed, else created
  bool local_time = true;           // that time's date in local time (else UTC)
  std::uint64_t whole_limit = kWholeMessageLimit;  // messages held whole up to this size; 0: none
};

// The message being tested; its text is opened on first need, once.
class SearchMessage {
 public:
  SearchMessage(std::uint32_t number, std::uint32_t uid, unsigned flags, std::filesystem::path file,
                std::uint64_t whole_limit);

  [[nodiscard]] std::uint32_t number() const { return number_; }
  [[nodiscard]] std::uint32_t uid() const { return uid_; }
  [[nodiscard]] unsigned flags() const { return flags_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  // Gives `sink` the message text in pieces; false when it cannot be read.
  bool Text(const std::function<void(std::string_view)>& sink);
  // The octets of the message text; nullopt when it cannot be read.
  std::optional<std::uint64_t> Size();

 private:
  std::uint32_t number_;
  std::uint32_t uid_;
  unsigned flags_;
  std::filesystem::path file_;
  FetchMessage text_;
  bool tried_ = false;
  bool opened_ = false;
  std::optional<std::uint64_t> size_;
};

// True when `message` satisfies `key`.
bool SearchMatches(const SearchKey& key, SearchMessage& message, const SearchOptions& options);

// True when `text` holds `pattern` (its folded octets without regard to
// ASCII case).
bool ContainsPattern(std::string_view text, const SearchPattern& pattern);

// Walks a message text given in pieces: each header field as the header
// reader unfolds it (name, value after the colon), then each body line
// without its line end. A callback returns false to end the walk. Lines
// and fields are held up to a bounded size: a longer body line is passed
// in overlapping pieces, a longer field is cut.
class SearchTextWalk {
 public:
  using FieldSink = std::function<bool(std::string_view name, std::string_view value)>;
  using LineSink = std::function<bool(std::string_view line)>;

  // `body` nullptr: the walk ends with the header.
  SearchTextWalk(FieldSink field, LineSink body);

  void Feed(std::string_view piece);
  void Finish();
  [[nodiscard]] bool done() const { return done_; }

 private:
  void BodyLine(std::string_view line);
  void TakeFields();

  FieldSink field_;
  LineSink body_;
  common::HeaderReader header_;
  std::string line_;  // the body line being read
  bool in_body_ = false;
  bool done_ = false;
};

}  // namespace orvel::imap4
