// The account database writer's record line: whatever five fields it
// accepts read back field for field through the services' reader, in a line
// of exactly 256 bytes ending in CR LF. Input: the first byte chooses
// scrambling, the rest is split at NUL bytes into the five fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/accounts/account_db_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool secure = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> fields;
  while (fields.size() < 4) {
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  fields.emplace_back(rest);
  fields.resize(5);
  const orvel::common::AccountRecord record{fields[0], fields[1], fields[2], fields[3], fields[4]};
  std::string line;
  if (orvel::common::EncodeAccountLine(record, secure, line) != orvel::common::AccountDbStatus::kOk) return 0;
  orvel::common::AccountRecord back;
  if (line.size() != orvel::common::kAccountLineSize || line.compare(254, 2, "\r\n") != 0 ||
      !orvel::common::ParseAccountLine(line, back) || back.account != record.account ||
      back.password != record.password || back.full_name != record.full_name || back.group != record.group ||
      back.home != record.home)
    std::abort();
  return 0;
}
