// Imports arbitrary text as an older edition's backup into a scratch
// settings store and checks what the import may touch: only this edition's
// settings trees and the name servers' key, and never the services'
// program, identity or parameters.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings/admin_settings.h"
#include "platform/files/folder_lookup.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"
#include "wizard/older_edition.h"

namespace {

namespace fs = std::filesystem;

bool Under(const fs::path& relative, std::string_view tree) { return relative.string().rfind(tree, 0) == 0; }

bool Allowed(const fs::path& relative) {
  // Folder names keep the case they were created with.
  const std::string lower = orvel::platform::LowerCopy(relative.string());
  for (std::string_view tree :
       {"software/tralm", "software/orvel", "system/currentcontrolset/services/orvlrs",
        "system/currentcontrolset/services/orvlds", "system/currentcontrolset/services/orvlpop3s",
        "system/currentcontrolset/services/orvlimap4s"}) {
    if (Under(lower, tree) && (lower.size() == tree.size() || lower[tree.size()] == '/')) {
      return true;
    }
  }
  // The name servers' key alone (its values stay out: it is a "Parameters"
  // key), and the levels above the trees, exist as folders only.
  return lower == "software" || lower == "system" || lower == "system/currentcontrolset" ||
         lower == "system/currentcontrolset/services" || lower == "system/currentcontrolset/services/tcpip" ||
         lower == "system/currentcontrolset/services/tcpip/parameters";
}

bool IsServiceIdentity(const fs::path& file) {
  const std::string name = file.filename().string();
  for (const char* skipped : {"imagepath.val", "objectname.val", "displayname.val"}) {
    if (orvel::platform::NameEqualNoCase(name, skipped)) return true;
  }
  return false;
}

// A key below one named like the services' own sub-keys.
bool HasServiceKey(const fs::path& key) {
  for (const fs::path& part : key) {
    for (const char* name : {"Enum", "Parameters", "Security"}) {
      if (orvel::platform::NameEqualNoCase(part.string(), name)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    std::string templ = "/tmp/orvfz-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) __builtin_trap();
    ::setenv("ORVEL_ROOT", templ.c_str(), 1);
    return templ;
  }();
  std::error_code ec;
  fs::remove_all(orvel::platform::RegistryPath(), ec);
  const orvel::common::AdminSettings settings({}, 0, root + "/spool/");
  orvel::wizard::ImportOlderEditionText(settings,
                                        std::string_view(reinterpret_cast<const char*>(data), size));

  const fs::path store = orvel::platform::RegistryPath();
  for (auto it = fs::recursive_directory_iterator(store, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path relative = fs::relative(it->path(), store);
    const bool folder = it->is_directory();
    const fs::path key = folder ? relative : relative.parent_path();
    if (relative.filename().string().starts_with("%")) continue;  // the store's own files
    if (!Allowed(key)) __builtin_trap();
    if (!folder && (IsServiceIdentity(relative) || HasServiceKey(key))) __builtin_trap();
  }
  return 0;
}
