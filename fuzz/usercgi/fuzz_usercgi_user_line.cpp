// Lines of an uploaded user file: any bytes give a user whose fields hold
// no separator, and writing that user out and reading it back gives the
// same user.
#include <cstddef>
#include <cstdint>
#include <string>

#include "usercgi/user_transfer.h"

using namespace orvel::usercgi;

namespace {

bool HasSeparator(const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const UserLine u = ParseUserLine(line);
  for (const std::string* field : {&u.account, &u.full_name, &u.group, &u.home, &u.box_size}) {
    if (HasSeparator(*field)) __builtin_trap();
  }
  // A password that begins with the scrambled form's marker is stored as it
  // stands and reads back unscrambled: it has no round trip of its own.
  if (!u.password.empty() && static_cast<unsigned char>(u.password[0]) == 0xFF) return 0;
  std::string written = FormatUserLine(u);
  // A field holding NUL is never written.
  if (written.empty()) {
    for (const std::string* field : {&u.account, &u.password, &u.full_name, &u.group, &u.home, &u.box_size})
      if (field->find('\0') != std::string::npos) return 0;
    __builtin_trap();
  }
  written.pop_back();
  const UserLine back = ParseUserLine(written);
  if (back.account != u.account || back.password != u.password || back.full_name != u.full_name ||
      back.group != u.group || back.home != u.home || back.auth != u.auth || back.box_size != u.box_size ||
      back.off_pop3 != u.off_pop3 || back.off_imap4 != u.off_imap4) {
    __builtin_trap();
  }
  return 0;
}
