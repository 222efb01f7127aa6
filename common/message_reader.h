// Reading a stored mailbox message file: plain, or ScrambledText (0xFF, a
// key byte, then two hex digits per byte), decoded in memory while it is
// read, so no decoded copy of a message ever lands on disk. A reader never
// writes into a message file. Shared by the POP3 and IMAP4 servers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/files/unique_fd.h"

namespace orvel::common {

class MessageReader {
 public:
  MessageReader() = default;

  // Opens a message file for reading and finds its form. false when it
  // cannot be opened.
  bool Open(const std::filesystem::path& path);
  // Takes an open descriptor positioned at the start of plain text.
  void AdoptPlain(int fd);

  // Up to `size` bytes of plain text: the count, 0 at the end, -1 when a
  // read failed.
  long Read(char* out, std::size_t size);

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  [[nodiscard]] bool scrambled() const { return scrambled_; }
  void Close();

 private:
  platform::UniqueFd fd_;
  bool scrambled_ = false;
  unsigned char key_ = 0;
  int pending_digit_ = -1;  // a hex digit whose partner has not been read
  std::string raw_;
};

}  // namespace orvel::common
