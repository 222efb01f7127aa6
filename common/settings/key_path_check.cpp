/*
 * Checks key paths and names from a settings file without touching the store or the mirror.
 * CheckSectionKey strips the root, requires one of the allowed trees or the name server key, and
 * then tests the path component by component, storing the path only when every test passes.
 * SplitMemberKey recognises list member paths, whose last component is held to a looser rule.
 * Value names have a check of their own, which CheckSectionKey does not call.
 */
#include "common/settings/key_path_check.h"

#include "common/settings/regedit4_writer.h"

namespace orvel::common::regedit4 {
namespace {

bool HasBadByte(std::string_view name) {
  // Unsigned, so that bytes from 0x80 up pass; as negative chars they would fall below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/') return true;
  }
  return false;
}

// The path below a tree: nothing, or a backslash and more.
bool IsInTree(std::string_view key_path, std::string_view tree) {
  if (!StartsWithNoCase(key_path, tree)) return false;
  // The backslash test keeps siblings out: "SOFTWARE\TRALMX" starts with "SOFTWARE\TRALM" but has
  // "X" where the separator must be.
  return key_path.size() == tree.size() || key_path[tree.size()] == '\\';
}

}  // namespace

bool IsSafeComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !HasBadByte(name);
}

bool IsSafeMemberName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool IsSafeValueName(std::string_view name) { return name != "." && name != ".." && !HasBadByte(name); }

bool CheckSectionKey(std::string_view section, std::string& key_path, std::string& reason) {
  if (!StartsWithNoCase(section, kRootPrefix)) {
    reason = "not below HKEY_LOCAL_MACHINE";
    return false;
  }
  std::string_view path = section.substr(kRootPrefix.size());
  bool known = EqualNoCase(path, kNameServerKey);
  for (std::string_view tree : kBackupTrees) known = known || IsInTree(path, tree);
  if (!known) {
    reason = "not a key of the mail system's settings";
    return false;
  }
  // A list member is an address, which may hold "/"; it cannot become a
  // folder then, but the mirror keeps it as a line of the list's ext.dat.
  std::string members_key, member;
  bool is_member = SplitMemberKey(path, members_key, member);
  size_t start = 0;
  while (true) {
    size_t sep = path.find('\\', start);
    std::string_view part =
        path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    // Only the last component of a member path gets the looser rule. A doubled or trailing
    // backslash yields an empty part, which both rules refuse.
    bool ok = (is_member && sep == std::string_view::npos) ? IsSafeMemberName(part) : IsSafeComponent(part);
    if (!ok) {
      reason = "bad key name \"" + std::string(part) + "\"";
      return false;
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  key_path.assign(path);
  return true;
}

bool SplitMemberKey(std::string_view key_path, std::string& members_key, std::string& member) {
  constexpr std::string_view kLists = "SOFTWARE\\TRALM\\ZEB\\Lists\\";
  constexpr std::string_view kMembers = "\\Members\\";
  if (!StartsWithNoCase(key_path, kLists)) return false;
  std::string_view rest = key_path.substr(kLists.size());
  size_t list_end = rest.find('\\');
  if (list_end == 0 || list_end == std::string_view::npos) return false;
  std::string_view after = rest.substr(list_end);
  if (!StartsWithNoCase(after, kMembers)) return false;
  std::string_view m = after.substr(kMembers.size());
  if (m.empty() || m.find('\\') != std::string_view::npos) return false;
  // The 1 taken off drops the backslash after "Members": with the list "news" the path is cut 4 +
  // 9 - 1 = 12 characters past kLists.
  members_key.assign(key_path.substr(0, kLists.size() + list_end + kMembers.size() - 1));
  member.assign(m);
  return true;
}

}  // namespace orvel::common::regedit4
