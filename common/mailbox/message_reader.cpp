/*
 * Hands out the plain bytes of a message file, whichever of the two forms it is stored in. Opening
 * reads up to two bytes to tell the form; for plain text they wait in head_ and go out before the
 * descriptor is read again. Rewind repeats that probe from offset 0, so no half-read digit pair is
 * carried into the second pass.
 */
#include "common/mailbox/message_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/text/hex_digit.h"

namespace orvel::common {

using platform::HexDigit;

namespace {

long ReadSome(int fd, char* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    // A signal that arrives before any byte was read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace

void MessageReader::Close() {
  fd_.Close();
  scrambled_ = false;
  pending_digit_ = -1;
  head_.clear();
  at_start_ = false;
}

bool MessageReader::Open(const std::filesystem::path& path) {
  Close();
  fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd_.valid()) return false;
  return ReadForm();
}

bool MessageReader::ReadForm() {
  scrambled_ = false;
  pending_digit_ = -1;
  head_.clear();
  at_start_ = true;
  char head[2] = {0, 0};
  const long got = ReadSome(fd_.get(), head, 2);
  if (got < 0) return false;
  if (got >= 1 && static_cast<unsigned char>(head[0]) == 0xFF) {
    scrambled_ = true;
    key_ = got == 2 ? static_cast<unsigned char>(head[1]) : 0;
    return true;
  }
  // Plain text: the bytes read to tell the form are its first ones.
  head_.assign(head, static_cast<std::size_t>(got));
  return true;
}

bool MessageReader::Rewind() {
  if (!fd_.valid()) return false;
  // Nothing was given out yet, so head_ or the key still fits the file position and no seek is
  // needed.
  if (at_start_) return true;
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0) return false;
  return ReadForm();
}

bool MessageReader::Stat(struct stat& status) const {
  return fd_.valid() && ::fstat(fd_.get(), &status) == 0;
}

void MessageReader::AdoptPlain(int fd) {
  Close();
  fd_.Reset(fd);
}

long MessageReader::Read(char* out, std::size_t size) {
  if (!fd_.valid()) return -1;
  at_start_ = false;
  if (!scrambled_) {
    if (head_.empty() || size == 0) return ReadSome(fd_.get(), out, size);
    const std::size_t n = std::min(size, head_.size());
    head_.copy(out, n);
    head_.erase(0, n);
    return static_cast<long>(n);
  }
  std::size_t made = 0;
  // A block of nothing but line ends makes no byte, and returning 0 would look like the end of the
  // text.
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
      // With key 0x20 the digits 6 and 1 make 0x61, which becomes 0x41, "A".
      out[made++] = static_cast<char>(static_cast<unsigned char>((pending_digit_ << 4) | value) ^ key_);
      pending_digit_ = -1;
    }
  }
  return static_cast<long>(made);
}

}  // namespace orvel::common
