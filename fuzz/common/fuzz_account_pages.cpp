// The paged reader of an account database: whatever the file holds (lines
// of any length, a missing last line end, bytes that are no Base64), reading
// it page after page, in pages of any size, gives every record exactly once
// and in the order the whole-file reader gives them. Input: the first byte
// chooses the page size (1 to 256 lines), the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/accounts/account_db.h"
#include "common/mailtext/scrambled_text.h"

namespace {

std::string Key(const orvel::common::AccountRecord& r) {
  return r.account + '\x01' + r.password + '\x01' + r.full_name + '\x01' + r.group + '\x01' + r.home;
}

// The work file of this run, removed when the run ends.
struct WorkFile {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fuzz-pages-" + std::to_string(::getpid()) + ".idx");
  ~WorkFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::filesystem::path& File() {
  static const WorkFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  const std::size_t page = static_cast<std::size_t>(data[0]) + 1;
  {
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::vector<std::string> whole;
  orvel::common::ForEachAccountRecord(File(), [&](const orvel::common::AccountRecord& r) {
    whole.push_back(Key(r));
    return true;
  });
  // The whole-file reader unscrambles passwords, the paged one keeps them as
  // stored: the paged records are compared unscrambled.
  std::vector<std::string> paged;
  std::uint64_t offset = 0;
  for (int calls = 0; calls < 100000; ++calls) {
    std::size_t taken = 0;
    bool at_end = true;
    if (!orvel::common::ReadAccountPage(
            File(), offset, page,
            [&](const orvel::common::AccountRecord& r) {
              orvel::common::AccountRecord plain = r;
              plain.password = orvel::common::UnscrambleText(r.password);
              paged.push_back(Key(plain));
            },
            taken, at_end))
      std::abort();
    if (at_end || taken == 0) break;
  }
  if (paged != whole) std::abort();
  return 0;
}
