#include "imap4/fetch_message.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "common/message_reader.h"
#include "common/stored_text.h"

namespace orvel::imap4 {

namespace {

constexpr std::size_t kReadBlock = 65536;

// Every piece of the message text of `reader`'s file, in order, until
// `more` says stop.
bool ReadText(common::MessageReader& reader, const std::function<bool(std::string_view)>& more) {
  common::StoredTextFilter filter;
  std::string block(kReadBlock, '\0');
  std::string text;
  while (!filter.ended()) {
    const long got = reader.Read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    text.clear();
    filter.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)), text);
    if (!text.empty() && !more(text)) break;
  }
  return true;
}

}  // namespace

FetchMessage::FetchMessage(std::filesystem::path file, std::uint64_t whole_limit)
    : file_(std::move(file)), whole_limit_(whole_limit) {}

bool FetchMessage::Open() {
  common::MessageReader reader;
  if (!reader.Open(file_)) return false;
  opened_ = true;
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > whole_limit_) return true;
  held_ = ReadText(reader, [this](std::string_view piece) {
    text_ += piece;
    return true;
  });
  if (!held_) text_.clear();
  return true;
}

bool FetchMessage::Read(std::uint64_t begin, std::uint64_t end, const Sink& sink) {
  if (!opened_ || begin >= end) return opened_;
  if (held_) {
    if (begin < text_.size()) {
      sink(std::string_view(text_).substr(begin, std::min<std::uint64_t>(end, text_.size()) - begin));
    }
    return true;
  }
  common::MessageReader reader;
  if (!reader.Open(file_)) return false;
  std::uint64_t at = 0;  // offset of the next piece
  return ReadText(reader, [&](std::string_view piece) {
    const std::uint64_t piece_end = at + piece.size();
    if (piece_end > begin) {
      const std::uint64_t from = std::max(at, begin) - at;
      const std::uint64_t to = std::min(piece_end, end) - at;
      sink(piece.substr(from, to - from));
    }
    at = piece_end;
    return at < end;
  });
}

const common::MimeTree& FetchMessage::Tree() {
  if (!tree_) {
    common::MimeWalker walker;
    if (held_) {
      walker.Feed(text_);
    } else {
      Read(0, std::numeric_limits<std::uint64_t>::max(), [&](std::string_view piece) { walker.Feed(piece); });
    }
    tree_ = walker.Finish();
  }
  return *tree_;
}

}  // namespace orvel::imap4
