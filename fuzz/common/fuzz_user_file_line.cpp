// Lines of a user file: any bytes split into at most ten fields whose text
// fields hold no separator, and the line written from them reads back the
// same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/accounts/user_file_line.h"

using orvel::common::FormatUserFileLine;
using orvel::common::ParseUserFileLine;
using orvel::common::UserFileLine;

namespace {

bool HasSeparator(const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const UserFileLine u = ParseUserFileLine(line, "\t\r\n");
  if (u.fields < 1 || u.fields > orvel::common::kUserFileFields) __builtin_trap();
  for (const std::string* field : {&u.account, &u.full_name, &u.group, &u.home}) {
    if (HasSeparator(*field)) __builtin_trap();
  }
  if (!u.limit_valid && u.limit != 0) __builtin_trap();
  // The password is written as given; a plain one without the scrambled
  // form's marker reads back unchanged.
  if (!u.password.empty() && static_cast<unsigned char>(u.password[0]) == 0xFF) return 0;
  const std::string written = FormatUserFileLine(u, "");
  if (written.empty()) {
    // Only a field holding NUL (or a password holding a separator) is
    // never written.
    for (const std::string* field : {&u.account, &u.password, &u.full_name, &u.group, &u.home})
      if (field->find('\0') != std::string::npos || HasSeparator(*field)) return 0;
    __builtin_trap();
  }
  const UserFileLine back = ParseUserFileLine(written);
  if (back.fields != orvel::common::kUserFileFields || back.account != u.account ||
      back.password != u.password || back.full_name != u.full_name || back.group != u.group ||
      back.home != u.home || back.smtp_auth_file != u.smtp_auth_file || back.apop_file != u.apop_file ||
      back.limit != u.limit || !back.limit_valid || back.pop3_refused != u.pop3_refused ||
      back.imap4_refused != u.imap4_refused) {
    __builtin_trap();
  }
  return 0;
}
