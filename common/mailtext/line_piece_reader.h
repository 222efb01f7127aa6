// Reads a text file in pieces of bounded length, the way a fixed line buffer
// does, but without the fixed buffer's fault: a line end that directly
// follows a full piece belongs to that piece, so a line of exactly the limit
// does not turn into the line plus an empty line. "\n" and "\r\n" end a line;
// a lone CR is text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

class LinePieceReader {
 public:
  explicit LinePieceReader(const std::filesystem::path& path);
  // Reads the same way from text in memory, which must outlive the reader.
  explicit LinePieceReader(std::string_view text);
  ~LinePieceReader();
  LinePieceReader(const LinePieceReader&) = delete;
  LinePieceReader& operator=(const LinePieceReader&) = delete;

  [[nodiscard]] bool is_open() const { return file_ != nullptr || in_memory_; }
  // Next piece: at most maxText bytes of text, followed by the line end when
  // the line ends there. False at the end of the file or on a read error
  // (see failed()).
  bool Next(std::size_t maxText, std::string& piece);
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  int Get();
  void Unget(int c);

  std::FILE* file_ = nullptr;
  bool in_memory_ = false;
  std::string_view text_;
  std::size_t position_ = 0;
  std::string back_;  // bytes given back, read again last-in first-out
  bool failed_ = false;
};

// The piece cut at its first CR or LF.
std::string_view CutAtLineEnd(std::string_view piece);

// The piece without its line end ("\n" or "\r\n"); a lone CR stays.
std::string_view StripLineEnd(std::string_view piece);

// True when a reader taking pieces of at most `max_text` bytes reads every
// line of `text` whole. A longer line would be read as several, its rest
// standing as a line of its own: a writer whose reader splits checks its
// text with this first.
bool LinesFitPieces(std::string_view text, std::size_t max_text);

// Reads a whole file as the pieces of at most `max_text` bytes that a
// fixed line buffer gives, each cut at its first CR or LF. False (no
// lines) when the file cannot be opened.
bool ReadLinePieces(const std::filesystem::path& path, std::size_t max_text, std::vector<std::string>& lines);
// The same for a file read once and kept until it changes
// (platform/files/kept_file.h): a mailbox's control files, read for every
// message delivered to it.
bool ReadKeptLinePieces(const std::filesystem::path& path, std::size_t max_text,
                        std::vector<std::string>& lines);

}  // namespace orvel::common
