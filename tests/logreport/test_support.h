// Helpers of the analyzer's tests: a scratch folder, files with a chosen
// local write time, and golden files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
}

namespace orvel::logreport::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string templ = "/tmp/orvl-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  // The path as text, ending with "/".
  std::string folder() const { return path_.string() + "/"; }

 private:
  fs::path path_;
};

inline void WriteText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(platform::PublishFile(file, text)) << file;
}

// Sets the last-write time to a local date and time.
inline void SetLocalWriteTime(const fs::path& file, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0) << file;
}

// Noon of a local date.
inline std::time_t LocalNoon(int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Compares with a golden file; ORVEL_UPDATE_GOLDEN=1 rewrites it instead.
inline void ExpectGolden(std::string_view name, const std::string& text) {
  const std::string path = std::string(ORVEL_LOGREPORT_GOLDEN_DIR) + "/" + std::string(name);
  if (const char* update = std::getenv("ORVEL_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(platform::PublishFile(path, text));
  }
  std::string golden;
  ASSERT_TRUE(platform::ReadFile(path, golden)) << path;
  EXPECT_EQ(text, golden) << "differs from " << path;
}

// Every path below a folder, for checks that nothing was created.
inline std::string Listing(const fs::path& folder) {
  std::string out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out += it->path().lexically_relative(folder).string() + "\n";
  }
  return out;
}

}  // namespace orvel::logreport::test
