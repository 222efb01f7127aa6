/*
 * Gives list code one way to reach keys that live either in the spool's mirror or in the local
 * machine's registry. IsMirroredKey picks the side on each call, and mirror paths get a closing
 * backslash first. Both sides return names in the same order, so callers need not know which one
 * answered.
 */
#include "common/lists/mailbox_keys.h"

#include <algorithm>

#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "mirror/registry_mirror.h"
#include "platform/files/folder_lookup.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {

std::string WithBackslash(std::string_view key) {
  std::string out(key);
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

// Sorts without regard to case, as neither source's own order is relied on.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return platform::NameLessNoCase(a, b); });
  return names;
}

}  // namespace

struct KeyValueLock::Held {
  mirror::MirrorLock lock;
};

int KeyExists(std::string_view key) {
  if (IsMirroredKey(key)) {
    mirror::MirrorLock lock;
    // Asks for the unnamed value just to learn whether the key opens; the lock is released on
    // return.
    return mirror::MirrorOpenValue(SpoolRoot(), WithBackslash(key), "", lock) == 0 ? 1 : 0;
  }
  platform::RegKey handle;
  return platform::RegOpenKey(platform::RegRoot::kLocalMachine, key, handle) == platform::ERROR_SUCCESS ? 1
                                                                                                        : 0;
}

std::vector<std::string> ListSubKeys(std::string_view key) {
  std::vector<std::string> names;
  if (IsMirroredKey(key)) {
    mirror::MirrorKeySearch search;
    const std::string spool = SpoolRoot();
    const std::string path = WithBackslash(key);
    std::string name;
    while (mirror::MirrorNextKey(search, spool, path, &name) == 0) names.push_back(name);
    return Sorted(std::move(names));
  }
  platform::RegKey handle;
  // A key that cannot be opened looks the same to the caller as one without sub-keys.
  if (platform::RegOpenKey(platform::RegRoot::kLocalMachine, key, handle) != platform::ERROR_SUCCESS)
    return names;
  return Sorted(platform::RegListKeys(handle));
}

std::vector<std::string> ListMemberNames(std::string_view members_key) {
  if (IsMirroredKey(members_key)) return mirror::MirrorListMembers(SpoolRoot(), WithBackslash(members_key));
  return ListSubKeys(members_key);
}

std::uint32_t ReadKeyDword(std::string_view key, std::string_view name, std::uint32_t def) {
  return GetRegDword(key, name, def);
}

std::string ReadKeyString(std::string_view key, std::string_view name, std::string_view def) {
  return GetRegString(key, name, def);
}

void WriteKeyDword(std::string_view key, std::string_view name, std::uint32_t value) {
  SetRegDword(key, name, value);
}

KeyValueLock::KeyValueLock(std::string_view key, std::string_view value) {
  // Outside the mirror nothing is locked and held_ stays empty.
  if (!IsMirroredKey(key)) return;
  held_ = std::make_unique<Held>();
  // The lock lives in held_ and so lasts as long as this object.
  ok_ = mirror::MirrorOpenValue(SpoolRoot(), WithBackslash(key), value, held_->lock) == 0;
}

// Defined here because unique_ptr needs the complete Held to delete it.
KeyValueLock::~KeyValueLock() = default;

}  // namespace orvel::common
