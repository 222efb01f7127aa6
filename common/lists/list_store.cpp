/*
 * Keeps mailing lists as a tree of keys and values, and turns list operations into reads and
 * writes of that tree. Operations that name a list build its key through ListKey first, and an
 * empty key ends them without a change. Values and key changes go through layer_, listings through
 * ListSubKeys and ListMemberNames, and members that cannot be folders through the mirror's member
 * functions. A list must be created before its settings or members are written, since both calls
 * refuse a missing key; RenameList follows that order and deletes last.
 */
#include "common/lists/list_store.h"

#include <algorithm>
#include <filesystem>

#include "common/lists/mailbox_keys.h"
#include "common/mailtext/address_text.h"
#include "common/settings/admin_settings.h"
#include "mirror/list_members.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::common {
namespace {

constexpr std::string_view kAgentKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr std::string_view kRequest = "-request";

// A name with the ReservedWords prefix before a reserved local part.
std::string PrefixedName(std::string_view name) {
  // Only the part before "@" is tested and prefixed; the domain is put back unchanged. Without an
  // "@" the whole name counts as the local part.
  const std::size_t at = name.find('@');
  std::string out = mirror::WithReservedPrefix(name.substr(0, at));
  if (at != std::string_view::npos) out += name.substr(at);
  return out;
}

// A stored name as the user gave it: without a prefix that was put before a
// reserved device name.
std::string ShownName(std::string_view name) {
  // The prefix comes off only when a reserved name follows it, so a list whose real name merely
  // begins with the same text keeps it. An empty prefix means nothing was ever added.
  const std::string prefix = mirror::ReservedWords();
  if (!prefix.empty() && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
      mirror::IsReservedDeviceName(name.substr(prefix.size())))
    return std::string(name.substr(prefix.size()));
  return std::string(name);
}

// Callers pass a key that ListKey accepted; an empty one would give the stray path "\Members".
std::string MembersKey(const std::string& list_key) { return list_key + "\\Members"; }

std::string Trimmed(std::string_view member) {
  const std::size_t end = member.find_last_not_of(' ');
  return std::string(member.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

bool StorableMember(std::string_view member) {
  if (member.empty() || member.size() > mirror::kMaxMemberLength) return false;
  // The bytes are taken as unsigned so that those from 0x80 up do not turn negative and count as
  // control characters.
  return std::none_of(member.begin(), member.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

// A stored 0 passes through as field 0 and therefore looks like "anyone"; FieldToWhoCanSend gives
// 2 for it, not 0. For stored 1 to 3 the two functions undo each other.
std::uint32_t WhoCanSendToField(std::uint32_t stored) {
  switch (stored) {
    case 2:
      return 0;
    case 1:
      return 1;
    case 3:
      return 2;
    default:
      return stored;
  }
}

std::uint32_t FieldToWhoCanSend(std::uint32_t field) {
  switch (field) {
    case 0:
      return 2;
    case 1:
      return 1;
    case 2:
      return 3;
    default:
      return field;
  }
}

// Works on the text of the paths alone, so the folder need not exist yet.
bool IsArchiveFolderBelowSpool(std::string_view spool_root, std::string_view folder) {
  if (folder.empty()) return true;
  namespace fs = std::filesystem;
  const fs::path path(folder);
  const fs::path spool = fs::path(spool_root).lexically_normal();
  if (!path.is_absolute() || path.lexically_normal() != path || spool.empty()) return false;
  // With the spool "/var/spool/", the folder "/var/spool/lists" gives "lists" and passes,
  // "/var/other" gives "../other" and fails, and "/var/spool" gives "." and fails. The spool was
  // normalised above so that both sides compare step by step.
  const fs::path rel = path.lexically_relative(spool);
  return !rel.empty() && *rel.begin() != ".." && rel != "." && rel != "./";
}

std::string ListStore::ListKey(std::string_view list) {
  const std::string name = PrefixedName(list);
  // Both forms are checked because the prefix makes the name longer and can push an acceptable
  // name over the length limit. A refused backslash also keeps a name from reaching into another
  // key level.
  if (!platform::IsSafeName(list) || !platform::IsSafeName(name)) return {};
  return std::string(kListsKey) + "\\" + name;
}

std::vector<std::string> ListStore::ListNames() const {
  std::vector<std::string> names;
  // ListSubKeys has sorted by the stored names, so a prefixed list stands where its prefix puts
  // it, not where the shown name would.
  for (const std::string& key : ListSubKeys(kListsKey)) names.push_back(ShownName(key));
  return names;
}

std::vector<std::string> ListStore::ListNamesOfDomain(std::string_view domain, bool all) const {
  std::vector<std::string> names = ListNames();
  if (!all) {
    // A name without "@" belongs to no domain and stays visible to each of them.
    std::erase_if(names, [&](const std::string& n) {
      return n.find('@') != std::string::npos && !platform::NameEqualNoCase(DomainOf(n), domain);
    });
  }
  return names;
}

int ListStore::CountListsOfDomain(std::string_view domain) const {
  return static_cast<int>(ListNamesOfDomain(domain, false).size());
}

bool ListStore::ListExists(std::string_view list) const {
  const std::string key = ListKey(list);
  return !key.empty() && layer_.KeyExists(key);
}

bool ListStore::IsListName(std::string_view name, std::string_view domains) const {
  std::string base(name);
  // The ending must leave something in front of it: "news-request" becomes "news", while
  // "-request" alone stays as it is.
  if (base.size() > kRequest.size() &&
      platform::NameEqualNoCase(std::string_view(base).substr(base.size() - kRequest.size()), kRequest))
    base.resize(base.size() - kRequest.size());
  std::size_t start = 0;
  while (start < domains.size()) {
    const std::size_t comma = std::min(domains.find(',', start), domains.size());
    const std::string_view domain = domains.substr(start, comma - start);
    if (!domain.empty() && ListExists(base + "@" + std::string(domain))) return true;
    start = comma + 1;
  }
  return ListExists(base);
}

StoreStatus ListStore::CreateList(std::string_view list) const {
  const std::string key = ListKey(list);
  if (key.empty()) return StoreStatus::kRefusedName;
  // This is the only key creation here, so it has to bring the list's own key into being along
  // with Members before the values are set.
  if (layer_.CreateRegKey(MembersKey(key)) != 0) return StoreStatus::kFailed;
  // Writes back what is stored, or the default when the value is missing: a WhoCanSend of 3 stays
  // 3, a missing one becomes 2.
  const auto keep = [&](std::string_view name, std::uint32_t def) {
    return layer_.SetRegDword(key, name, layer_.GetRegDword(key, name, def)) == 0;
  };
  // The chain stops at the first value that cannot be written, and the values after it are not
  // tried.
  const bool ok = keep("ReplyTo", 1) && keep("MlId", 0) &&
                  layer_.SetRegString(key, "MlToken", layer_.GetRegString(key, "MlToken", "")) == 0 &&
                  keep("BounceAction", 0) && keep("ModeratorControlJoin", 0) &&
                  keep("ModeratorControlLeave", 0) && keep("WhoCanSend", 2);
  return ok ? StoreStatus::kOk : StoreStatus::kFailed;
}

StoreStatus ListStore::RenameList(std::string_view from, std::string_view to) const {
  if (ListKey(from).empty() || ListKey(to).empty()) return StoreStatus::kRefusedName;
  if (!ListExists(from)) return StoreStatus::kNotFound;
  // Has to come before the look at the new name: where keys are found without regard to case,
  // "News" to "news" would meet the list itself and answer kExists.
  if (platform::NameEqualNoCase(from, to)) return StoreStatus::kOk;
  if (ListExists(to)) return StoreStatus::kExists;
  if (const StoreStatus s = CreateList(to); s != StoreStatus::kOk) return s;
  // The optional fields come back filled for an existing list, so the password, the report address
  // and the moderator are copied too.
  bool ok = WriteListSettings(to, ReadListSettings(from)) == StoreStatus::kOk;
  for (const std::string& member : ListMembers(from)) {
    const StoreStatus s = AddListMember(to, member);
    ok = ok && (s == StoreStatus::kOk || s == StoreStatus::kExists);
  }
  // The old list goes only when the new one holds everything.
  if (!ok) return StoreStatus::kFailed;
  return DeleteList(from);
}

StoreStatus ListStore::DeleteList(std::string_view list) const {
  const std::string key = ListKey(list);
  if (key.empty()) return StoreStatus::kRefusedName;
  if (!layer_.KeyExists(key)) return StoreStatus::kNotFound;
  return layer_.DeleteRegTree(key) == 0 ? StoreStatus::kOk : StoreStatus::kFailed;
}

ListSettings ListStore::ReadListSettings(std::string_view list) const {
  ListSettings s;
  // Read first because these two serve as defaults at the end: with an agent MaxDivide of 50, a
  // list without its own gets 50 and a list holding 10 keeps 10. A refused name returns them with
  // the struct's defaults and empty optional fields.
  s.max_divide = layer_.GetRegDword(kAgentKey, "MaxDivide", 0);
  s.domain_divide = layer_.GetRegDword(kAgentKey, "DomainDivide", 2);
  const std::string key = ListKey(list);
  if (key.empty()) return s;
  const auto dword = [&](std::string_view name, std::uint32_t def) {
    return layer_.GetRegDword(key, name, def);
  };
  const auto text = [&](std::string_view name) { return layer_.GetRegString(key, name, ""); };
  s.no_from = dword("NoFrom", 0);
  s.reply_to = dword("ReplyTo", 1);
  s.deletes_attachment = dword("DeletesAttachment", 0);
  s.extend_header = dword("ExtendHeader", 1);
  s.ml_id = dword("MlId", 0);
  s.ml_token = text("MlToken");
  s.list_save = dword("ListSave", 0);
  s.list_save_folder = text("ListSaveFolder");
  s.auto_module = text("AutoModule");
  s.list_password = text("ListPassword");
  s.bounce_action = dword("BounceAction", 0);
  s.bounces_to = text("BouncesTo");
  s.moderator_control_join = dword("ModeratorControlJoin", 0);
  s.moderator_control_leave = dword("ModeratorControlLeave", 0);
  s.moderator = text("Moderator");
  s.moderator_key = dword("ModeratorKey", 0);
  s.who_can_send = dword("WhoCanSend", 2);
  s.no_reply = dword("NoReply", 0);
  s.max_divide = dword("MaxDivide", s.max_divide);
  s.domain_divide = dword("DomainDivide", s.domain_divide);
  return s;
}

StoreStatus ListStore::WriteListSettings(std::string_view list, const ListSettings& s) const {
  const std::string key = ListKey(list);
  if (key.empty()) return StoreStatus::kRefusedName;
  if (!layer_.KeyExists(key)) return StoreStatus::kNotFound;
  // Texts are kept as one line each (the mirror stores a string as a line).
  for (const std::string* t : {&s.ml_token, &s.list_save_folder, &s.auto_module})
    if (t->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return StoreStatus::kRefusedName;
  // Fields without a value are passed over, as they will not be written. The length of 3 is given
  // so that the NUL belongs to the searched characters; a plain literal would end before it. All
  // texts are checked before the first write, so a refusal changes nothing.
  for (const std::optional<std::string>* t : {&s.list_password, &s.bounces_to, &s.moderator})
    if (*t && (*t)->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return StoreStatus::kRefusedName;

  bool ok = true;
  const auto dword = [&](std::string_view name, std::uint32_t v) {
    // The write stands before "&& ok" so that it still happens after an earlier failure; one bad
    // value does not hold back the others.
    ok = layer_.SetRegDword(key, name, v) == 0 && ok;
  };
  const auto text = [&](std::string_view name, std::string_view v) {
    ok = layer_.SetRegString(key, name, v) == 0 && ok;
  };
  dword("NoFrom", s.no_from);
  dword("ReplyTo", s.reply_to);
  dword("DeletesAttachment", s.deletes_attachment);
  dword("ExtendHeader", s.extend_header);
  dword("MlId", s.ml_id);
  text("MlToken", s.ml_token);
  dword("ListSave", s.list_save);
  text("ListSaveFolder", s.list_save_folder);
  text("AutoModule", s.auto_module);
  // An empty string is a value and replaces the stored password; only nullopt leaves it alone.
  if (s.list_password) text("ListPassword", *s.list_password);
  dword("BounceAction", s.bounce_action);
  if (s.bounces_to) text("BouncesTo", *s.bounces_to);
  dword("ModeratorControlJoin", s.moderator_control_join);
  dword("ModeratorControlLeave", s.moderator_control_leave);
  if (s.moderator) text("Moderator", *s.moderator);
  dword("ModeratorKey", s.moderator_key);
  dword("WhoCanSend", s.who_can_send);
  dword("NoReply", s.no_reply);
  dword("MaxDivide", s.max_divide);
  dword("DomainDivide", s.domain_divide);
  return ok ? StoreStatus::kOk : StoreStatus::kFailed;
}

std::vector<std::string> ListStore::ListMembers(std::string_view list) const {
  std::vector<std::string> members;
  const std::string key = ListKey(list);
  if (key.empty()) return members;
  for (const std::string& name : ListMemberNames(MembersKey(key))) members.push_back(ShownName(name));
  return members;
}

int ListStore::IsListMember(std::string_view list, std::string_view member) const {
  if (member.empty() || !ListExists(list)) return -1;
  // Reads the complete member list on each call, which adds up when many members are added one
  // after another.
  for (const std::string& name : ListMembers(list))
    if (platform::NameEqualNoCase(name, member)) return 1;
  return 0;
}

StoreStatus ListStore::AddListMember(std::string_view list, std::string_view given) const {
  const std::string member = Trimmed(given);
  const std::string key = ListKey(list);
  if (key.empty() || !StorableMember(member)) return StoreStatus::kRefusedName;
  const int present = IsListMember(list, member);
  if (present < 0) return StoreStatus::kNotFound;
  if (present > 0) return StoreStatus::kExists;
  const std::string members_key = MembersKey(key);
  // Decides between the two ways to store a member: a sub-key, or in the mirror a line of ext.dat
  // when the sub-key cannot be had.
  const bool mirrored = layer_.IsMirrored(members_key);
  // Member keys carry the prefix only in the mirror, where they are folders.
  const std::string folder_name = mirrored ? PrefixedName(member) : member;
  if (platform::IsSafeName(member) && platform::IsSafeName(folder_name)) {
    // The key is looked up again after creation, and only a key that is really found counts as
    // stored.
    if (layer_.CreateRegKey(members_key + "\\" + folder_name) == 0 &&
        layer_.KeyExists(members_key + "\\" + folder_name))
      return StoreStatus::kOk;
  }
  if (!mirrored) return StoreStatus::kRefusedName;
  // The Members folder must be there to hold the line; a list may have reached this point without
  // one.
  if (layer_.CreateRegKey(members_key) != 0) return StoreStatus::kFailed;
  return mirror::MirrorAddMember(layer_.spool_root(), members_key + "\\", member) == 0 ? StoreStatus::kOk
                                                                                       : StoreStatus::kFailed;
}

StoreStatus ListStore::RemoveListMember(std::string_view list, std::string_view given) const {
  const std::string member = Trimmed(given);
  const std::string key = ListKey(list);
  if (key.empty() || member.empty()) return StoreStatus::kRefusedName;
  const int present = IsListMember(list, member);
  if (present < 0) return StoreStatus::kNotFound;
  if (present == 0) return StoreStatus::kNotFound;
  const std::string members_key = MembersKey(key);
  const bool mirrored = layer_.IsMirrored(members_key);
  bool ok = true;
  // Every member key of that address, whatever its case.
  const std::string member_prefix = members_key + "\\";
  // The names are collected before the first deletion, so deleting does not disturb the walk. The
  // comparison uses the shown name, the deletion the stored one with its prefix.
  for (const std::string& name : ListSubKeys(members_key)) {
    if (platform::NameEqualNoCase(ShownName(name), member))
      ok = layer_.DeleteRegTree(member_prefix + name) == 0 && ok;
  }
  if (mirrored) {
    // The same address can be both a key and a line, so the lines are looked at even when a key
    // was deleted.
    const std::vector<std::string> lines = mirror::MirrorReadMembers(layer_.spool_root(), members_key + "\\");
    if (std::any_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return platform::NameEqualNoCase(l, member); }))
      ok = mirror::MirrorRemoveMember(layer_.spool_root(), members_key + "\\", member) == 0 && ok;
  }
  // Looks the address up once more, so kOk means that no entry of it is left in either place.
  return ok && IsListMember(list, member) == 0 ? StoreStatus::kOk : StoreStatus::kFailed;
}

}  // namespace orvel::common
