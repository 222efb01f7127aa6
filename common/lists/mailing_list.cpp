/*
 * Turns a list address into a registry key and answers from that key's values who may post, which
 * options apply and what number the next post gets. ListKeyOf is the common entry: the member,
 * sender, reply, attachment and password queries go through it, while FindList walks the sub-keys
 * and GetListNoFrom builds its own key. Senders are compared both as written and in their alias
 * form. The stored number is the only state changed here, under g_number_mutex.
 */
#include "common/lists/mailing_list.h"

#include <cstdio>
#include <mutex>

#include "common/lists/alias_lookup.h"
#include "common/mailtext/address_text.h"
#include "common/service/service_state.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

// Matches none of the WhoCanSend cases, so a list without that value, or a key that does not
// exist, refuses every sender.
constexpr std::uint32_t kNobody = 0xFFFFFFFFu;  // WhoCanSend when unset
constexpr std::string_view kRequest = "-request";

// Serialises the list numbers of this process; the value lock adds the
// other machine of a shared spool.
std::mutex g_number_mutex;

std::string JoinKey(std::string_view parent, std::string_view name) {
  std::string key(parent);
  key += '\\';
  key += name;
  return key;
}

// Names arrive from mail addresses, so they are checked before they become part of a key path.
bool UsableKeyName(std::string_view name) { return platform::IsSafeName(name); }

using platform::EndsWithNoCase;

// The member name without a ReservedWords prefix that was put before a
// reserved device name.
std::string_view WithoutReservedPrefix(std::string_view name) {
  const std::string prefix = mirror::ReservedWords();
  // The prefix is dropped only when a reserved name follows it; an ordinary name that happens to
  // begin with the same letters stays whole. The result is a view into the argument, which must
  // outlive it.
  if (!prefix.empty() && name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
      mirror::IsReservedDeviceName(name.substr(prefix.size())))
    return name.substr(prefix.size());
  return name;
}

// The sender's second form: its local part resolved through the aliases.
std::string AliasForm(std::string_view sender, bool star_domain = true) {
  const std::size_t at = sender.find('@');
  std::string name(sender.substr(0, at));
  const std::string_view domain = at == std::string_view::npos ? std::string_view() : sender.substr(at + 1);
  // An empty result means there is no alias, and callers must test for it before comparing.
  if (!GetAliases(name, domain, nullptr, kAliasesKey, star_domain)) return {};
  if (name.find('@') == std::string::npos && !domain.empty()) {
    name += '@';
    name += domain;
  }
  return name;
}

}  // namespace

std::string ListKeyOf(std::string_view address) {
  const std::size_t at = address.find('@');
  // The prefix is decided on the local part alone, then the domain is put back.
  const std::string local = mirror::WithReservedPrefix(address.substr(0, at));
  std::string full = local;
  if (at != std::string_view::npos) full += address.substr(at);
  if (UsableKeyName(full) && at != std::string_view::npos && KeyExists(JoinKey(kListsKey, full)))
    return JoinKey(kListsKey, full);
  // This fallback is returned without checking that the key exists. Readers then get their
  // defaults, so callers cannot take a non-empty result as proof of a list.
  if (!UsableKeyName(local)) return {};
  return JoinKey(kListsKey, local);
}

int IsList(std::string_view name, std::string_view lists_key) {
  const std::string key = JoinKey(lists_key, name);
  DebugPrint("Get Mailing List = %s\n", key.c_str());
  if (!UsableKeyName(name)) return 0;
  return KeyExists(key);
}

int FindList(std::string_view address, int* request, std::string_view lists_key) {
  if (request != nullptr) *request = 0;
  if (address.empty()) return 0;
  // Sub-keys carry the reserved prefix in their names, so the wanted address gets it too before
  // the comparison.
  const std::string wanted = mirror::WithReservedPrefix(address);
  DebugPrint("Get Mailing List = %s\n", std::string(lists_key).c_str());
  for (const std::string& name : ListSubKeys(lists_key)) {
    DebugPrint("Get Mailing List Data = ");
    DebugPrint("Success. List Name = %s\n", name.c_str());
    if (platform::NameEqualNoCase(name, wanted)) return 1;
    const std::size_t at = name.find('@');
    std::string request_form = name.substr(0, at);
    request_form += kRequest;
    if (at != std::string::npos) request_form += name.substr(at);
    if (platform::NameEqualNoCase(request_form, wanted)) {
      if (request != nullptr) *request = 1;
      return 1;
    }
  }
  DebugPrint("end.\n");
  return 0;
}

int IsListMember(std::string_view member, std::string_view list, bool star_domain) {
  if (member.empty()) return 0;
  const std::string key = ListKeyOf(list);
  if (key.empty()) return 0;
  // Resolved once before the loop, since it does not depend on the member being compared.
  const std::string alias = AliasForm(member, star_domain);
  for (const std::string& text : ListMemberNames(JoinKey(key, "Members"))) {
    // Kept in a named string because `name` below is a view into it.
    const std::string address = AddressInAngles(text);
    const std::string_view name = WithoutReservedPrefix(address);
    if (platform::NameEqualNoCase(name, member)) return 1;
    if (!alias.empty() && platform::NameEqualNoCase(name, alias)) return 1;
  }
  return 0;
}

int ListTagWidth(std::string_view pattern) {
  const std::size_t percent = pattern.find('%');
  if (percent == std::string_view::npos) return 4;
  std::size_t pos = percent + 1;
  while (pos < pattern.size() && (pattern[pos] == '-' || pattern[pos] == '+' || pattern[pos] == ' ')) ++pos;
  // A leading zero flag is read as a digit without effect, so "%05d" gives 5. The cap keeps a long
  // run of digits from overflowing the int.
  int width = 0;
  for (; pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9'; ++pos)
    width = std::min(width * 10 + (pattern[pos] - '0'), 1000);
  return width == 0 ? 4 : width;
}

std::string FormatListTag(std::string_view pattern, std::uint32_t number) {
  std::string out;
  // Only the first valid field takes the number; a later one is copied as text. With 42,
  // "[sales:%05d]" becomes "[sales:00042]".
  bool field_done = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%" [flags] [width] ["l"] "d"|"u"|"i": the one number field. The
    // format given to snprintf is rebuilt from these checked parts only.
    std::size_t pos = i + 1;
    std::string flags;
    while (pos < pattern.size() && std::string_view("-0+ ").find(pattern[pos]) != std::string_view::npos)
      flags += pattern[pos++];
    int width = 0;
    for (; pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9'; ++pos)
      width = std::min(width * 10 + (pattern[pos] - '0'), 64);
    if (pos < pattern.size() && pattern[pos] == 'l') ++pos;
    if (field_done || pos >= pattern.size() ||
        (pattern[pos] != 'd' && pattern[pos] != 'u' && pattern[pos] != 'i')) {
      out += c;  // not a number field: kept as text
      continue;
    }
    // The conversion is always "lu", whichever letter the pattern had, to match the unsigned long
    // argument. With the width capped at 64 and a 32-bit number of at most 10 digits, the result
    // fits the buffer.
    const std::string format = "%" + flags + (width > 0 ? std::to_string(width) : "") + "lu";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned long>(number));
    out += buffer;
    field_done = true;
    // Leaves `i` on the conversion letter; the loop's increment then steps past the field.
    i = pos;
  }
  return out;
}

int CheckListSender(std::string_view sender, std::string_view list, ListNumber* out, bool take) {
  if (IsAliasAddress(list)) return 0;
  const std::string key = ListKeyOf(list);
  if (key.empty()) return 0;
  const std::string second = AliasForm(sender);

  switch (ReadKeyDword(key, "WhoCanSend", kNobody)) {
    case kListMembersOnly:
      if (!IsListMember(sender, list)) return 0;
      break;
    case kListAnyone:
      break;
    case kListModeratorOnly: {
      const std::string moderator = ReadKeyString(key, "Moderator", "");
      // The empty sender is nobody, not a moderator that was never set.
      const bool is_moderator =
          !moderator.empty() && ((!sender.empty() && platform::NameEqualNoCase(sender, moderator)) ||
                                 (!second.empty() && platform::NameEqualNoCase(second, moderator)));
      if (!is_moderator) return 0;
      break;
    }
    default:
      return 0;
  }
  // Without `take` this is a pure permission query: no number is used up and `out` stays
  // untouched.
  if (!take) return 1;

  // Taken before the read of MlId and held past its write, so two threads cannot both start from
  // the same stored value.
  std::lock_guard<std::mutex> guard(g_number_mutex);
  const KeyValueLock value_lock(key, "MlId_RW");
  const std::uint32_t number = ReadKeyDword(key, "MlId", 0) + 1;
  const std::string pattern = ReadKeyString(key, "MlToken", "");
  const int width = ListTagWidth(pattern);
  std::uint32_t stored = number;
  // A 32-bit number has at most 10 digits, so a width of 10 or more never needs the wrap. With
  // width 4 the limit is 10000: a stored 9999 gives number 10000, while 0 is stored and shown in
  // the tag.
  if (width < 10) {
    std::uint64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (stored >= limit) stored = 0;
  }
  WriteKeyDword(key, "MlId", stored);
  if (out != nullptr) {
    out->number = number;
    out->pattern = pattern;
    out->tag = FormatListTag(pattern, stored);
  }
  return 1;
}

std::uint32_t ListsReplyCheck(std::string_view list) {
  if (IsAliasAddress(list)) return 0;
  const std::string key = ListKeyOf(list);
  // No usable key gives the same answer as a missing ReplyTo value.
  return key.empty() ? 1 : ReadKeyDword(key, "ReplyTo", 1);
}

std::uint32_t GetListDeletesAttachment(std::string_view list) {
  const std::string key = ListKeyOf(list);
  return key.empty() ? 0 : ReadKeyDword(key, "DeletesAttachment", 0);
}

std::uint32_t GetListNoFrom(std::string_view address) {
  std::string name;
  const std::size_t at = address.find('@');
  const std::string_view local = address.substr(0, at);
  // The strict size test leaves a bare "-request" alone, as stripping it would leave no name. The
  // suffix goes before the reserved prefix is applied, so that the check sees the list's own name.
  if (local.size() > kRequest.size() && EndsWithNoCase(local, kRequest)) {
    name = mirror::WithReservedPrefix(local.substr(0, local.size() - kRequest.size()));
    if (at != std::string_view::npos) name += address.substr(at);
  } else {
    name = mirror::WithReservedPrefix(address);
  }
  if (!UsableKeyName(name)) return 0;
  return ReadKeyDword(JoinKey(kListsKey, name), "NoFrom", 0);
}

void GetListPassword(std::string_view address, std::string& password) {
  // Cleared first, so an early return never leaves the caller's old text behind.
  password.clear();
  if (IsAliasAddress(address)) return;
  const std::string key = ListKeyOf(address);
  if (!key.empty()) password = ReadKeyString(key, "ListPassword", "");
}

}  // namespace orvel::common
