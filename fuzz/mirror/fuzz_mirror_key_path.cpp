// Key paths and names that reach the mirror from outside (list and member
// addresses): the reserved-name rule and the split into folder components
// must never let a component leave the mirror.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mirror/mirror_path.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)orvel::mirror::IsReservedDeviceName(text);
  const std::string ruled = orvel::mirror::ApplyReservedWordsRule(text);
  // The rule only ever adds the prefix in front of one component.
  if (ruled != text && ruled.size() != text.size() + orvel::mirror::ReservedWords().size()) {
    std::abort();
  }
  orvel::mirror::detail::KeyText parts;
  if (orvel::mirror::detail::SplitKeyText(ruled, parts)) {
    for (const std::string& folder : parts.folders) {
      if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos ||
          folder.find('\0') != std::string::npos) {
        std::abort();
      }
    }
    if (parts.last.find('/') != std::string::npos || parts.last.find('\0') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
