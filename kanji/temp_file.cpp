/*
 * Creates a temporary file by offering random names in the source's folder until one is created or
 * the attempt fails. `path` and `fd` are written only on success, so a failed call leaves the
 * caller's values alone.
 */
#include "kanji/temp_file.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <string>

#include "platform/files/atomic_file.h"

namespace orvel::kanji {

namespace {

constexpr int kNameTries = 16;

long RandomBelow100000() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  // The generator is shared by all threads, and drawing from it changes its state.
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<long>(std::uniform_int_distribution<int>(0, 99999)(generator));
}

}  // namespace

TempFileResult CreateTempBeside(std::string_view source, std::string& path, int& fd) {
  const std::size_t slash = source.rfind('/');
  // The slash stays in the folder: "mail/a.txt" gives "mail/", "a.txt" gives an empty text.
  const std::string folder(slash == std::string_view::npos ? std::string_view()
                                                           : source.substr(0, slash + 1));
  const auto next_name = [&folder] {
    // Zeros fill up to five digits: 42 gives qkc00042.tmp.
    const std::string digits = std::to_string(RandomBelow100000());
    return std::filesystem::path(folder + "qkc" + std::string(5 - digits.size(), '0') + digits + ".tmp");
  };
  std::filesystem::path created;
  const int f = platform::CreateExclusiveFile(next_name, kNameTries, created, 0600);
  if (f < 0) return errno == EEXIST ? TempFileResult::kAllNamesTaken : TempFileResult::kFailed;
  path = created.string();
  fd = f;
  return TempFileResult::kCreated;
}

}  // namespace orvel::kanji
