// Feeds arbitrary text to the REGEDIT4 reader and to the checks that decide
// which keys and value names an import may touch.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvel::common::regedit4::Regedit4Reader reader(text);
  orvel::common::regedit4::Regedit4Item item;
  while (reader.Next(item)) {
    if (item.kind == orvel::common::regedit4::Regedit4Item::Kind::kSection) {
      std::string path, reason, members, member;
      if (orvel::common::regedit4::CheckSectionKey(item.section, path, reason)) {
        orvel::common::regedit4::SplitMemberKey(path, members, member);
      }
    } else if (item.kind == orvel::common::regedit4::Regedit4Item::Kind::kValue) {
      orvel::common::regedit4::IsSafeValueName(item.name);
      if (item.type == 4 && item.data.size() != 4) __builtin_trap();
    }
  }
  return 0;
}
