// Lines of a user file: any bytes split into at most ten fields, and a
// line written from fields that hold no separator reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/user_file_line.h"

using orvel::common::FormatUserFileLine;
using orvel::common::ParseUserFileLine;
using orvel::common::UserFileLine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const UserFileLine u = ParseUserFileLine(line);
  if (u.fields < 1 || u.fields > orvel::common::kUserFileFields) __builtin_trap();
  // The password is written as given; a plain one without the scrambled
  // form's marker reads back unchanged.
  if (!u.password.empty() && static_cast<unsigned char>(u.password[0]) == 0xFF) return 0;
  const std::string written = FormatUserFileLine(u, "");
  if (written.empty()) return 0;
  const UserFileLine back = ParseUserFileLine(written);
  if (back.account != u.account || back.password != u.password || back.full_name != u.full_name ||
      back.group != u.group || back.home != u.home || back.marks != u.marks) {
    __builtin_trap();
  }
  return 0;
}
