#include "kanji/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>

namespace orvel::kanji {

namespace {

constexpr int kNameTries = 16;

long RandomBelow100000() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<long>(std::uniform_int_distribution<int>(0, 99999)(generator));
}

}  // namespace

TempFileResult CreateTempBeside(std::string_view source, std::string& path, int& fd) {
  const std::size_t slash = source.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : source.substr(0, slash + 1));
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "qkc%05ld.tmp", RandomBelow100000());
    std::string candidate = folder + name;
    const int f = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      path = std::move(candidate);
      fd = f;
      return TempFileResult::kCreated;
    }
    if (errno != EEXIST) return TempFileResult::kFailed;
  }
  return TempFileResult::kAllNamesTaken;
}

}  // namespace orvel::kanji
