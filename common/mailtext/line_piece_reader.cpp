/*
 * Cuts text from a file or from memory into pieces of bounded length, with helpers that trim,
 * check and collect them. Next draws bytes through Get, which serves those handed to Unget before
 * it touches the source, so looking ahead for a line end works alike for both sources.
 * ReadLinePieces and ReadKeptLinePieces run Next until it answers false.
 */
#include "common/mailtext/line_piece_reader.h"

#include "platform/files/kept_file.h"

#include <string_view>

namespace orvel::common {

LinePieceReader::LinePieceReader(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "rb")) {}

// The flag, not the text, makes is_open() true, so an empty text counts as open and simply gives
// no piece.
LinePieceReader::LinePieceReader(std::string_view text) : in_memory_(true), text_(text) {}

LinePieceReader::~LinePieceReader() {
  if (file_ != nullptr) std::fclose(file_);
}

int LinePieceReader::Get() {
  if (!back_.empty()) {
    // Through unsigned char, the byte 0xFF comes back as 255 and cannot be taken for EOF.
    int c = static_cast<unsigned char>(back_.back());
    back_.pop_back();
    return c;
  }
  if (in_memory_) {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : EOF;
  }
  int c = getc_unlocked(file_);  // the reader owns its FILE
  if (c == EOF && std::ferror(file_)) failed_ = true;
  return c;
}

void LinePieceReader::Unget(int c) {
  if (c != EOF) back_.push_back(static_cast<char>(c));
}

bool LinePieceReader::Next(std::size_t maxText, std::string& piece) {
  piece.clear();
  if (!is_open() || failed_) return false;
  std::size_t text = 0;
  while (true) {
    int c = Get();
    if (c == EOF) break;
    if (c == '\n') {
      piece.push_back('\n');
      return true;
    }
    if (c == '\r') {
      int n = Get();
      if (n == '\n') {
        piece += "\r\n";
        return true;
      }
      Unget(n);
    }
    piece.push_back(static_cast<char>(c));
    // With maxText 3, "abcd\n" gives "abc" and "d\n", while "abc\r\n" stays one piece.
    if (++text >= maxText) {
      // A full piece: the line end that follows it belongs to it.
      int n = Get();
      if (n == '\n') {
        piece.push_back('\n');
      } else if (n == '\r') {
        int m = Get();
        if (m == '\n') {
          piece += "\r\n";
        } else {
          // Bytes come back last in first out, so the later byte goes in first and the CR is read
          // again before it.
          Unget(m);
          Unget(n);
        }
      } else {
        Unget(n);
      }
      return true;
    }
  }
  // A last line without a line end still counts as a piece; after a read error the partial text
  // does not.
  return !piece.empty() && !failed_;
}

std::string_view CutAtLineEnd(std::string_view piece) {
  std::size_t end = piece.find_first_of("\r\n");
  return end == std::string_view::npos ? piece : piece.substr(0, end);
}

std::string_view StripLineEnd(std::string_view piece) {
  if (piece.ends_with("\r\n")) return piece.substr(0, piece.size() - 2);
  if (piece.ends_with('\n')) return piece.substr(0, piece.size() - 1);
  return piece;
}

bool LinesFitPieces(std::string_view text, std::size_t max_text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    // The line end is not counted, just as Next does not count it: with 3, "abc\r\n" fits and
    // "abcd" does not.
    if (StripLineEnd(line).size() > max_text) return false;
    text.remove_prefix(line.size());
  }
  return true;
}

bool ReadLinePieces(const std::filesystem::path& path, std::size_t max_text,
                    std::vector<std::string>& lines) {
  lines.clear();
  LinePieceReader reader(path);
  if (!reader.is_open()) return false;
  std::string piece;
  while (reader.Next(max_text, piece)) lines.emplace_back(CutAtLineEnd(piece));
  return true;
}

bool ReadKeptLinePieces(const std::filesystem::path& path, std::size_t max_text,
                        std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!platform::ReadKeptFile(path, text)) return false;
  LinePieceReader reader{std::string_view(text)};
  std::string piece;
  while (reader.Next(max_text, piece)) lines.emplace_back(CutAtLineEnd(piece));
  return true;
}

}  // namespace orvel::common
