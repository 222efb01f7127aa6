/*
 * Gives access to a stored message's text by offset and to its MIME tree. Open must come first: it
 * keeps a small message in memory, while a larger one is read from the file again by each Pass.
 * Offsets count the text that the stored-text filter puts out, not the bytes of the file.
 */
#include "imap4/fetch_message.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "common/mailbox/stored_text.h"

namespace orvel::imap4 {

namespace {

constexpr std::size_t kReadBlock = 65536;

}  // namespace

FetchMessage::FetchMessage(std::filesystem::path file, std::uint64_t whole_limit,
                           std::optional<common::MimeLimits> walk)
    : file_(std::move(file)), whole_limit_(whole_limit), walk_(std::move(walk)) {}

// Starts over with a new filter each time, since the filter carries state from block to block. A
// callback that returns false ends the pass early, which is still success; false means the file is
// not open, or rewinding or reading failed.
bool FetchMessage::Pass(const std::function<bool(std::string_view)>& more) {
  if (!opened_ || !reader_.Rewind()) return false;
  common::StoredTextFilter filter;
  std::string block(kReadBlock, '\0');
  std::string text;
  while (!filter.ended()) {
    const long got = reader_.Read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    text.clear();
    filter.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)), text);
    if (!text.empty() && !more(text)) break;
  }
  return true;
}

bool FetchMessage::Open() {
  if (opened_) return true;
  if (!reader_.Open(file_)) return false;
  opened_ = true;
  struct stat st {};
  if (!reader_.Stat(st)) return true;
  modified_ = st.st_mtime;
  // Too large to hold: the message is open, but its text and tree are read on demand.
  if (static_cast<std::uint64_t>(st.st_size) > whole_limit_) return true;
  // A message held whole is walked while it is read.
  std::optional<common::MimeWalker> walker;
  if (walk_) walker.emplace(*walk_);
  held_ = Pass([&](std::string_view piece) {
    text_ += piece;
    if (walker) walker->Feed(piece);
    return true;
  });
  // A failed read drops the partial text, yet Open still succeeds; later calls then go through the
  // file.
  if (!held_) {
    text_.clear();
  } else if (walker) {
    tree_ = walker->Finish();
  }
  return true;
}

std::optional<std::time_t> FetchMessage::ModifiedTime() const { return modified_; }

bool FetchMessage::Read(std::uint64_t begin, std::uint64_t end, const Sink& sink) {
  if (!opened_ || begin >= end) return opened_;
  if (held_) {
    if (begin < text_.size()) {
      sink(std::string_view(text_).substr(begin, std::min<std::uint64_t>(end, text_.size()) - begin));
    }
    return true;
  }
  std::uint64_t at = 0;  // offset of the next piece
  return Pass([&](std::string_view piece) {
    const std::uint64_t piece_end = at + piece.size();
    if (piece_end > begin) {
      // Cuts the piece to the wanted range. With begin 100, end 300 and pieces of 200 bytes, the
      // first gives its bytes 100 to 200, the second its bytes 0 to 100, and the pass stops.
      const std::uint64_t from = std::max(at, begin) - at;
      const std::uint64_t to = std::min(piece_end, end) - at;
      sink(piece.substr(from, to - from));
    }
    at = piece_end;
    return at < end;
  });
}

const common::MimeTree& FetchMessage::Tree() {
  // Built at most once and then kept; a message walked during Open already has its tree.
  if (!tree_) {
    common::MimeWalker walker(walk_.value_or(common::MimeLimits{}));
    if (held_) {
      walker.Feed(text_);
    } else {
      Pass([&](std::string_view piece) {
        walker.Feed(piece);
        return true;
      });
    }
    tree_ = walker.Finish();
  }
  return *tree_;
}

}  // namespace orvel::imap4
