/*
 * Gathers data in memory and writes it out in blocks of at least 64 KiB, with the rest in Finish.
 * The first write error sticks in failed_, so later writes and Finish report it, and kept_ tells
 * the destructor whether the file may stay.
 */
#include "receiver/work_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/files/fd_write.h"

namespace orvel::receiver {

namespace {
constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
}

WorkFile::~WorkFile() {
  fd_.Close();
  if (!kept_ && !path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool WorkFile::Create(const std::filesystem::path& path) {
  path_ = path;
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  return fd_.valid();
}

bool WorkFile::Flush() {
  if (!buffer_.empty() && !platform::WriteAll(fd_.get(), buffer_)) failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool WorkFile::Write(std::string_view data) {
  if (!fd_.valid() || failed_) return false;
  buffer_.append(data);
  return buffer_.size() < kFlushSize || Flush();
}

bool WorkFile::Finish() {
  if (!fd_.valid()) return false;
  bool ok = Flush() && ::fsync(fd_.get()) == 0;
  // Close stands first so that it runs even when the flush or fsync failed.
  ok = fd_.Close() && ok;
  kept_ = ok;
  return ok;
}

bool WorkFile::ReplaceFile(const std::filesystem::path& target) {
  if (!Finish()) return false;
  std::error_code ec;
  std::filesystem::rename(path_, target, ec);
  if (ec) {
    kept_ = false;  // the destructor removes the work file
    return false;
  }
  path_.clear();
  return true;
}

}  // namespace orvel::receiver
