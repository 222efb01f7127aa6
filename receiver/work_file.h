// A work file of the receiver's temp folder: written whole under its own
// name (the start-up clean-up removes what a crash leaves behind), flushed
// to disk, and then either kept under that name or renamed over the file
// it replaces, so a reader of the target sees the old file or the whole
// new one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace orvel::receiver {

class WorkFile {
 public:
  WorkFile() = default;
  ~WorkFile();  // a file neither finished nor renamed is removed
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Creates (or truncates) the file. False when it cannot be opened.
  bool Create(const std::filesystem::path& path);
  bool Write(std::string_view data);
  // Flushes and closes; the file stays under its name.
  bool Finish();
  // Finishes, then renames the file over `target`.
  bool ReplaceFile(const std::filesystem::path& target);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  bool Flush();

  platform::UniqueFd fd_;
  bool failed_ = false;
  bool kept_ = false;
  std::string buffer_;
  std::filesystem::path path_;
};

}  // namespace orvel::receiver
