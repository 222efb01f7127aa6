/*
 * Converts text between its plain form and a marked form of hex digits, each byte XORed with a
 * single key byte. ScrambleText and UnscrambleText work on strings in memory and pass unsuitable
 * input through by looking at its first byte. ScrambleMailFile produces the same form from a file,
 * piece by piece, and puts the result in place by a rename.
 */
#include "common/mailtext/scrambled_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/mailtext/line_piece_reader.h"
#include "platform/files/fd_write.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {

using platform::WriteAll;

namespace {

// A character that is no hex digit counts as 0.
int HexValue(char c) { return std::max(0, platform::HexDigit(c)); }

// Makes a rename in the folder durable, as far as possible: failures are ignored. An empty path,
// the parent of a bare file name, means the current folder.
void SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

unsigned char ScrambleKeyNow() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
  // A clock before 1970 gives a negative remainder, which is moved into 0..999 first.
  if (ms < 0) ms += 1000;
  // 500 ms gives 500 % 239 = 22, plus 16 = 38. The key is thus never NUL, CR, LF or the marker.
  return static_cast<unsigned char>(ms % 239 + 16);
}

std::string ScrambleLine(std::string_view line, unsigned char key) {
  std::string out;
  out.reserve(line.size() * 2);
  for (char c : line) {
    // With key 0x26, "A" (0x41) becomes 0x67, written as "67".
    platform::AppendLowerHex(out, static_cast<unsigned char>(static_cast<unsigned char>(c) ^ key));
  }
  return out;
}

std::string ScrambleText(std::string_view plain) {
  if (plain.empty() || static_cast<unsigned char>(plain[0]) == kScrambleMarker) return std::string(plain);
  unsigned char key = ScrambleKeyNow();
  std::string out;
  out.reserve(2 + plain.size() * 2);
  out.push_back(static_cast<char>(kScrambleMarker));
  out.push_back(static_cast<char>(key));
  out += ScrambleLine(plain, key);
  return out;
}

unsigned char HexPairToByte(char high, char low) {
  return static_cast<unsigned char>(HexValue(high) << 4 | HexValue(low));
}

std::string UnscrambleText(std::string_view text) {
  if (text.empty() || static_cast<unsigned char>(text[0]) != kScrambleMarker) return std::string(text);
  if (text.size() < 2) return {};
  auto key = static_cast<unsigned char>(text[1]);
  std::string out;
  // Rounds an odd digit count up: 5 characters hold 3 digits, which give 2 bytes.
  out.reserve((text.size() - 1) / 2);
  for (std::size_t i = 2; i < text.size(); i += 2) {
    char low = (i + 1 < text.size()) ? text[i + 1] : '0';  // an odd last digit pairs with 0
    out.push_back(static_cast<char>(HexPairToByte(text[i], low) ^ key));
  }
  return out;
}

int ScrambleMailFile(const std::filesystem::path& source, const std::filesystem::path& target) {
  // Mailbox files are lines of text: at most this many characters per line.
  constexpr std::size_t kPieceText = 509;

  LinePieceReader reader(source);
  if (!reader.is_open()) return 0;
  // The temporary file lies beside the target, so the rename stays within one file system and
  // replaces the target in one step. A leftover of the same name is truncated.
  const std::filesystem::path temp = target.string() + ".$sc";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;

  bool ok = true;
  const unsigned char key = ScrambleKeyNow();
  // One key serves the whole file, so lines scrambled separately join into one run that
  // UnscrambleText can read.
  std::string out{static_cast<char>(kScrambleMarker), static_cast<char>(key)};
  std::string piece;
  while (ok && reader.Next(kPieceText, piece)) {
    // Whatever line end the source had is replaced by CR LF; each piece of a long line gets its
    // own.
    std::string line(StripLineEnd(piece));
    line += "\r\n";
    out += ScrambleLine(line, key);
    if (out.size() >= std::size_t{64} * 1024) {
      ok = WriteAll(fd, out);
      out.clear();
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  ok = ok && !reader.failed() && WriteAll(fd, out) && ::fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return 0;
  }
  SyncFolder(target.parent_path());
  return 1;
}

}  // namespace orvel::common
