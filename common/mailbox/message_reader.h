// Reading a stored mailbox message file: plain, or ScrambledText (0xFF, a
// key byte, then two hex digits per byte), decoded in memory while it is
// read, so no decoded copy of a message ever lands on disk. A reader never
// writes into a message file. Shared by the POP3 and IMAP4 servers.
#pragma once

#include <sys/stat.h>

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

  // Back to the start of the text, to read it again without opening the
  // file again. false when the file is not open or cannot be sought.
  bool Rewind();

  // The open file's status (size, times). false when it is not open.
  bool Stat(struct stat& status) const;

  [[nodiscard]] bool is_open() const { return fd_.valid(); }
  [[nodiscard]] bool scrambled() const { return scrambled_; }
  void Close();

 private:
  platform::UniqueFd fd_;
  // Reads the head of the file: a scrambled file's marker and key.
  bool ReadForm();

  bool scrambled_ = false;
  unsigned char key_ = 0;
  int pending_digit_ = -1;  // a hex digit whose partner has not been read
  std::string head_;        // plain text read ahead to tell the form, given out first
  bool at_start_ = false;   // nothing was read since the form was told
  std::string raw_;
};

}  // namespace orvel::common
