/*
 * Serves a message's plain text through one Read call, whichever form the file has. Open peeks at
 * up to two bytes to pick the form and the key, and Read follows that choice until Close;
 * AdoptPlain skips the peek and passes the descriptor's bytes through.
 */
#include "common/message_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/hex_digit.h"

namespace orvel::common {

using platform::HexDigit;

namespace {

long ReadSome(int fd, char* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace

void MessageReader::Close() {
  fd_.Close();
  scrambled_ = false;
  pending_digit_ = -1;
}

bool MessageReader::Open(const std::filesystem::path& path) {
  Close();
  fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd_.valid()) return false;
  unsigned char head[2] = {0, 0};
  const long got = ReadSome(fd_.get(), reinterpret_cast<char*>(head), 2);
  // The peeked bytes are the head of a scrambled file, so reading goes on after them; in a plain
  // file they are text, hence the rewind.
  if (got >= 1 && head[0] == 0xFF) {
    scrambled_ = true;
    key_ = got == 2 ? head[1] : 0;
  } else {
    ::lseek(fd_.get(), 0, SEEK_SET);
  }
  return true;
}

void MessageReader::AdoptPlain(int fd) {
  Close();
  fd_.Reset(fd);
}

long MessageReader::Read(char* out, std::size_t size) {
  if (!fd_.valid()) return -1;
  if (!scrambled_) return ReadSome(fd_.get(), out, size);
  std::size_t made = 0;
  // A read that yields only noise or a single digit must not return 0, which means the end, so
  // reading goes on.
  while (made == 0) {
    raw_.resize(size * 2);
    const long got = ReadSome(fd_.get(), raw_.data(), raw_.size());
    if (got < 0) return -1;
    if (got == 0) return 0;  // an odd last digit is dropped
    for (long i = 0; i < got && made < size; ++i) {
      const int value = HexDigit(raw_[static_cast<std::size_t>(i)]);
      if (value < 0) continue;  // line ends or other noise between the pairs
      if (pending_digit_ < 0) {
        pending_digit_ = value;
        continue;
      }
      // With key 0x20 the digits 6 and 1 give 0x61, and 0x61 ^ 0x20 is 0x41, "A".
      out[made++] = static_cast<char>(static_cast<unsigned char>((pending_digit_ << 4) | value) ^ key_);
      pending_digit_ = -1;
    }
  }
  return static_cast<long>(made);
}

}  // namespace orvel::common
