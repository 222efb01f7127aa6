// One stored line of the own account database.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/accounts/account_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvel::common::AccountRecord record;
  orvel::common::ParseAccountLine(std::string_view(reinterpret_cast<const char*>(data), size), record);
  return 0;
}
