/*
 * Manages directory accounts through the administrator's bind and keeps the mail group's member
 * values in step; only the password test binds as the account itself. The settings are read into
 * one struct that the other calls take. Calls that write build the DN from the naming settings,
 * where an empty DN means a refused name, then collect their changes and send them as one request.
 * Reads share a walk that hands over one value at a time, so callbacks notice a new entry by its
 * changed pointer. Results mix this module's own codes with LDAP result codes.
 */
#include "common/accounts/ldap_admin.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/accounts/account_name_rule.h"
#include "common/accounts/password_digest.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

// Most class names taken from the object class setting; of six words the sixth is dropped.
constexpr std::size_t kMaxObjectClasses = 5;
// Login shell given to POSIX entries created here; it turns a login away instead of opening a
// session.
constexpr const char* kNoLogin = "/usr/sbin/nologin";

// Splits at spaces and stops after `most` words. A run of spaces gives no empty word, so "top
// person" yields "top" and "person".
std::vector<std::string> Words(std::string_view text, std::size_t most) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (words.size() < most) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    // No space follows the last word, so find gives npos and min turns that into the end of the
    // text.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

// Gate for names that are to become part of a DN or a search filter.
bool AcceptableName(const LdapAdminSettings& s, std::string_view account) {
  return IsValidAccountName(account, s.dot_rule) != 0;
}

// One add or modify request.
class Changes {
 public:
  void Add(int op, std::string type, std::vector<std::string> values) {
    mods_.push_back({op, std::move(type), std::move(values)});
  }
  // Adds a value only when it is not empty.
  void AddIf(int op, const std::string& type, const std::string& value) {
    // An empty type means that the attribute is not configured, so the change is dropped as well.
    // In a replace, a skipped value leaves what the directory holds.
    if (!type.empty() && !value.empty()) Add(op, type, {value});
  }
  [[nodiscard]] bool empty() const { return mods_.empty(); }

  int AddEntry(LDAP* ld, const std::string& dn) { return Send(ld, dn, true); }
  int Modify(LDAP* ld, const std::string& dn) { return Send(ld, dn, false); }

 private:
  struct Mod {
    int op;
    std::string type;
    std::vector<std::string> values;
  };

  // Turns the collected changes into the null-terminated pointer arrays that the LDAP library
  // takes. The bervals point into the strings of mods_, so these must stay untouched until the
  // synchronous call returns.
  int Send(LDAP* ld, const std::string& dn, bool add) {
    // Sized up front because mod_ptrs keeps addresses of these elements; growing the vector in the
    // loop would move them.
    std::vector<LDAPMod> mods(mods_.size());
    std::vector<std::vector<berval>> values(mods_.size());
    std::vector<std::vector<berval*>> value_ptrs(mods_.size());
    std::vector<LDAPMod*> mod_ptrs;
    for (std::size_t i = 0; i < mods_.size(); ++i) {
      for (std::string& v : mods_[i].values) values[i].push_back({v.size(), v.data()});
      // Runs after the row of bervals is complete, since a further push_back could move those
      // already pointed at.
      for (berval& b : values[i]) value_ptrs[i].push_back(&b);
      value_ptrs[i].push_back(nullptr);
      // With LDAP_MOD_BVALUES each value carries its length, so a zero byte inside one does not
      // cut it short.
      mods[i].mod_op = mods_[i].op | LDAP_MOD_BVALUES;
      mods[i].mod_type = mods_[i].type.data();
      mods[i].mod_bvalues = value_ptrs[i].data();
      mod_ptrs.push_back(&mods[i]);
    }
    mod_ptrs.push_back(nullptr);
    return add ? ldap_add_ext_s(ld, dn.c_str(), mod_ptrs.data(), nullptr, nullptr)
               : ldap_modify_ext_s(ld, dn.c_str(), mod_ptrs.data(), nullptr, nullptr);
  }

  std::vector<Mod> mods_;
};

// Calls `visit(attribute, value)` for each value of each entry found;
// `visit` returns false to stop the walk. The search's LDAP result.
template <typename Visit>
int SearchEach(LDAP* ld, const std::string& base, int scope, const std::string& filter, char** attrs,
               Visit visit) {
  LDAPMessage* res = nullptr;
  const int rc = ldap_search_ext_s(ld, base.c_str(), scope, filter.empty() ? nullptr : filter.c_str(), attrs,
                                   0, nullptr, nullptr, nullptr, 0, &res);
  // A failed search visits nothing. Stopping early does not alter the returned code, so callers
  // that stop must remember it themselves.
  bool go_on = rc == LDAP_SUCCESS;
  for (LDAPMessage* e = go_on ? ldap_first_entry(ld, res) : nullptr; e != nullptr && go_on;
       e = ldap_next_entry(ld, e)) {
    BerElement* ber = nullptr;
    for (char* attr = ldap_first_attribute(ld, e, &ber); attr != nullptr;
         attr = ldap_next_attribute(ld, e, ber)) {
      if (berval** vals = ldap_get_values_len(ld, e, attr)) {
        // After `visit` has returned false, the entry's other attributes are still stepped through
        // to free their memory, but no further value is handed out.
        for (berval** v = vals; *v != nullptr && go_on; ++v)
          go_on = visit(e, std::string_view(attr), std::string((*v)->bv_val, (*v)->bv_len));
        ldap_value_free_len(vals);
      }
      ldap_memfree(attr);
    }
    if (ber != nullptr) ber_free(ber, 0);
  }
  if (res != nullptr) ldap_msgfree(res);
  return rc;
}

// `b` is the name from the settings; when it is not configured it matches nothing and the field it
// would fill stays empty.
bool SameAttribute(std::string_view a, std::string_view b) {
  return !b.empty() && platform::NameEqualNoCase(a, b);
}

LdapConnection Admin(const LdapAdminSettings& s) { return ConnectLDAPAdmin(s.server, s.config); }

// The group sits directly below the general base DN, not a mail domain's: "cn", "ZEBUsers" and
// "dc=example,dc=com" give "cn=ZEBUsers,dc=example,dc=com".
std::string GroupDn(const LdapAdminSettings& s) {
  const std::string& rdn = s.group_rdn.empty() ? s.config.schema_rdn : s.group_rdn;
  return rdn + "=" + EscapeLdapDnValue(s.mail_group) + "," + s.config.schema_dc;
}

// One more than the highest uidNumber in use within the range, searched in
// the directory's base and the domain's; 0 when the range is used up.
std::uint32_t NextPosixId(LDAP* ld, const LdapAdminSettings& s, const std::string& domain_base) {
  std::uint32_t highest = 0;
  char attr[] = "uidNumber";
  char* attrs[] = {attr, nullptr};
  for (const std::string& base : {s.config.schema_dc, domain_base}) {
    SearchEach(ld, base, LDAP_SCOPE_SUBTREE, "(uidNumber=*)", attrs,
               [&](LDAPMessage*, std::string_view, const std::string& value) {
                 const unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
                 // With a range of 10000 to 59999 and the numbers 1000, 10004 and 70000 in use,
                 // only 10004 counts and the next id is 10005.
                 if (n >= s.posix_id_first && n <= s.posix_id_last)
                   highest = std::max(highest, static_cast<std::uint32_t>(n));
                 return true;
               });
  }
  // Gaps below the highest number are not refilled. Once 59999 is taken, 60000 lies past the end
  // and gives 0; the test for 0 also catches the wrap after the largest 32-bit value.
  const std::uint32_t next = highest == 0 ? s.posix_id_first : highest + 1;
  return next == 0 || next > s.posix_id_last ? 0 : next;
}

// Looks at the group's own entry only (base scope) and stops at the first value. The result is
// empty when the entry or its gidNumber is not found.
std::string MailGroupGid(LDAP* ld, const LdapAdminSettings& s) {
  std::string gid;
  char attr[] = "gidNumber";
  char* attrs[] = {attr, nullptr};
  SearchEach(ld, GroupDn(s), LDAP_SCOPE_BASE, "(objectClass=*)", attrs,
             [&](LDAPMessage*, std::string_view, const std::string& value) {
               gid = value;
               return false;
             });
  return gid;
}

// The replace of an existing entry: each given, non-empty value.
Changes Replacement(const LdapAdminSettings& s, const std::string& account, const std::string& password_value,
                    const std::optional<std::string>& full_name, const std::string& surname,
                    const std::optional<std::string>& home) {
  Changes c;
  // After a rename this attribute may still hold the old name when it is not the naming attribute,
  // so it is written again.
  c.AddIf(LDAP_MOD_REPLACE, s.config.schema_id, account);
  c.AddIf(LDAP_MOD_REPLACE, s.schema_pw, password_value);
  // In POSIX mode the full name fills neither attribute, just as when such an entry is created.
  if (!s.PosixMode() && full_name && !full_name->empty()) {
    c.AddIf(LDAP_MOD_REPLACE, "sn", surname);
    c.AddIf(LDAP_MOD_REPLACE, s.schema_name, *full_name);
  }
  if (home) c.AddIf(LDAP_MOD_REPLACE, s.config.schema_home, *home);
  return c;
}

}  // namespace

// Compares in lower case, so "top posixAccount" selects POSIX mode. The answer decides which
// attributes are written and whether a uid number is assigned.
bool LdapAdminSettings::PosixMode() const {
  return platform::LowerCopy(object_classes).find("posixaccount") != std::string::npos;
}

LdapAdminSettings ReadLdapAdminSettings(const AdminSettings& layer) {
  LdapAdminSettings s;
  const auto str = [&](const char* name, const char* def) {
    return layer.GetRegString(kSettingsKey, name, def);
  };
  s.server.server = str("Membership", "");
  if (s.server.server.empty()) s.server.server = "localhost";
  s.server.port = layer.GetRegDword(kSettingsKey, "LDAPPort", 389);
  s.config.admin_id = str("LDAPAdminID", "");
  s.config.admin_password = str("LDAPAdminPW", "");
  s.config.schema_rdn = str("LDAPSchemaRDN", "cn");
  s.config.schema_dc = str("LDAPSchemaDC", "");
  s.config.schema_filter = str("LDAPSchemaFilter", "");
  s.config.schema_id = str("LDAPSchemaID", "");
  s.config.schema_home = str("LDAPSchemaHome", "");
  // With an unreachable server the retry loop counts one bind, meets this limit and gives up,
  // where the struct's defaults would allow 100 binds with pauses of 6000 ms.
  s.config.retry_time = 1;
  s.config.retry_msec = 0;
  s.schema_pw = str("LDAPSchemaPW", "");
  s.schema_name = str("LDAPSchemaName", "");
  s.object_classes = str("LDAPSchemaObjectClass", "user");
  s.config.schema_member = str("LDAPSchemaMember", "");
  s.schema_account_ctl = str("LDAPSchemaAccountCTL", "");
  s.account_ctl_code = layer.GetRegDword(kSettingsKey, "LDAPAccountCTLCode", 66080);
  s.mail_group = str("MailGroup", "ZEBUsers");
  // Must come after LDAPSchemaRDN has been read, as it copies that value.
  s.group_rdn = s.config.schema_rdn;
  s.posix_id_first = layer.GetRegDword(kSettingsKey, "LDAPPosixIdFirst", 10000);
  s.posix_id_last = layer.GetRegDword(kSettingsKey, "LDAPPosixIdLast", 59999);
  s.dot_rule = layer.GetRegDword("SOFTWARE\\ORVEL\\ZEB\\Secur", "DotRule", 0);
  return s;
}

// Composes the DN without searching for the entry, so a result does not mean that the account
// exists. Callers must test for an empty string, the sign of a refused name, before they use it.
std::string LdapAccountDn(const LdapAdminSettings& s, std::string_view domain, std::string_view account) {
  if (!AcceptableName(s, account)) return {};
  return s.config.schema_rdn + "=" + EscapeLdapDnValue(account) + "," + LdapDomainBaseDN(s.config, domain);
}

int TestLDAPBind(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                 std::string_view password) {
  // Answered without a connection, because a server may accept a name with no password as an
  // anonymous bind.
  if (password.empty()) return 0;
  const std::string dn = LdapAccountDn(s, domain, account);
  if (dn.empty()) return 0;
  // The domain matters only for a "cn=" DN whose simple bind fails: it is then the realm for the
  // SASL password mechanisms.
  LdapQuery where = s.server;
  where.domain = std::string(domain);
  return ConnectLDAPAs(where, dn, std::string(password), s.config) ? 1 : 0;
}

// Each match overwrites `output`, so the last one stands; an empty `wanted` matches every
// attribute. Without a match `output` keeps its old content while the search may still report
// success, so success alone does not prove that a value was found.
int SearchLDAPValues(const LdapAdminSettings& s, const std::string& base, const std::string& filter,
                     std::string_view wanted, std::string& output) {
  LdapConnection ld = Admin(s);
  if (!ld) return kLdapAdminNoConnection;
  return SearchEach(ld.get(), base, LDAP_SCOPE_SUBTREE, filter, nullptr,
                    [&](LDAPMessage*, std::string_view attr, const std::string& value) {
                      if (wanted.empty() || platform::NameEqualNoCase(attr, wanted)) output = value;
                      return true;
                    });
}

// Takes the first entry whose id attribute equals the account, ignoring case. The filter alone
// cannot be relied on: LdapUserFilter adds no id clause to a filter that does not end in "))", and
// the search then returns other accounts too.
int ReadLDAPUser(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                 LdapAccount& out) {
  out = LdapAccount{};
  if (!AcceptableName(s, account)) return kLdapAdminRefusedName;
  LdapConnection ld = Admin(s);
  if (!ld) return kLdapAdminNoConnection;
  const std::string base = LdapDomainBaseDN(s.config, domain);
  LDAPMessage* matched = nullptr;
  LDAPMessage* current = nullptr;
  LdapAccount found;
  SearchEach(ld.get(), base, LDAP_SCOPE_SUBTREE, LdapUserFilter(s.config, account), nullptr,
             [&](LDAPMessage* entry, std::string_view attr, const std::string& value) {
               // The pointers serve only for comparison. When a new entry begins, the walk ends if
               // the one before it matched; otherwise the values gathered from that one are
               // discarded.
               if (entry != current) {
                 if (matched != nullptr) return false;
                 current = entry;
                 found = LdapAccount{};
               }
               // Attributes come in no promised order, so the password or home may be collected
               // before the id confirms the entry. The account keeps the directory's spelling.
               if (SameAttribute(attr, s.config.schema_id) && platform::NameEqualNoCase(value, account)) {
                 matched = entry;
                 found.account = value;
               }
               if (SameAttribute(attr, s.schema_pw)) found.password = value;
               if (SameAttribute(attr, s.schema_name)) found.full_name = value;
               if (SameAttribute(attr, s.config.schema_home)) found.home = value;
               return true;
             });
  if (matched == nullptr) return 0;
  out = std::move(found);
  return 1;
}

// An entry is known to be complete only when the next one begins, so each is delivered one step
// late. The password is not filled in, and the connection stays open while `visit` runs.
int ListLDAPEntries(const LdapAdminSettings& s, std::string_view domain,
                    const std::function<void(const LdapAccount&)>& visit) {
  LdapConnection ld = Admin(s);
  if (!ld) return kLdapAdminNoConnection;
  LDAPMessage* current = nullptr;
  LdapAccount entry;
  const int rc =
      SearchEach(ld.get(), LdapDomainBaseDN(s.config, domain), LDAP_SCOPE_SUBTREE, s.config.schema_filter,
                 nullptr, [&](LDAPMessage* e, std::string_view attr, const std::string& value) {
                   if (e != current) {
                     if (current != nullptr) visit(entry);
                     entry = LdapAccount{};
                     current = e;
                   }
                   if (SameAttribute(attr, s.config.schema_id)) entry.account = value;
                   if (SameAttribute(attr, s.schema_name)) entry.full_name = value;
                   if (SameAttribute(attr, s.config.schema_home)) entry.home = value;
                   return true;
                 });
  // Delivers the last entry, which no successor has pushed out. After a failed or empty search
  // `current` is still null and nothing is delivered.
  if (current != nullptr) visit(entry);
  return rc;
}

int ListLDAPAccounts(const LdapAdminSettings& s, std::string_view domain,
                     const std::function<void(const std::string&)>& visit) {
  return ListLDAPEntries(s, domain, [&](const LdapAccount& entry) {
    // The configured filter may also find entries that have no id value; these are left out.
    if (!entry.account.empty()) visit(entry.account);
  });
}

// Translates only 1 and 0. A refused name or a missing connection passes through, so a caller must
// not take everything but "exists" for "missing".
int FindLDAPAccount(const LdapAdminSettings& s, std::string_view domain, std::string_view account) {
  LdapAccount found;
  const int rc = ReadLDAPUser(s, domain, account, found);
  if (rc == 1) return kLdapAccountExists;
  return rc == 0 ? kLdapAccountMissing : rc;
}

// Creates the account, updates it when it is already there, or renames it when `new_account` is a
// different name. For an existing entry, an absent or empty optional part leaves the stored value
// alone.
int SetLDAPUserList(const LdapAdminSettings& s, std::string_view domain, std::string_view account,
                    std::string_view new_account, const std::optional<std::string>& password,
                    const std::optional<std::string>& full_name, const std::optional<std::string>& home) {
  if (new_account.empty()) new_account = account;
  const std::string old_dn = LdapAccountDn(s, domain, account);
  const std::string new_dn = LdapAccountDn(s, domain, new_account);
  if (old_dn.empty() || new_dn.empty()) return kLdapAdminRefusedName;
  const std::string name(new_account);
  // Stays empty when no password is given, and AddIf then leaves the attribute out.
  const std::string password_value =
      password && !password->empty() ? DirectoryPasswordForm(*password) : std::string();
  std::string surname = name;
  // Takes the text before the first space: "Lee Ann" gives "Lee". A full name that starts with a
  // space gives nothing, and the account name steps in, because the add below writes sn without
  // testing for empty.
  if (full_name && !full_name->empty()) surname = full_name->substr(0, full_name->find(' '));
  if (surname.empty()) surname = name;

  LdapConnection ld = Admin(s);
  if (!ld) return kLdapAdminNoConnection;
  int rc = LDAP_SUCCESS;
  // A change of letter case alone, such as "Joe" to "joe", is no rename and takes the
  // add-or-replace path.
  const bool rename = !platform::NameEqualNoCase(account, new_account);
  if (!rename) {
    Changes add;
    const std::vector<std::string> classes = Words(s.object_classes, kMaxObjectClasses);
    // Here the add is simply tried and the directory's answer tells whether the entry exists,
    // which saves a lookup.
    if (!s.PosixMode()) {
      add.Add(LDAP_MOD_ADD, "cn", {name});
      add.AddIf(LDAP_MOD_ADD, s.config.schema_id, name);
      add.Add(LDAP_MOD_ADD, "objectClass", classes);
      add.Add(LDAP_MOD_ADD, "sn", {surname});
      if (full_name) add.AddIf(LDAP_MOD_ADD, s.schema_name, *full_name);
      if (home) add.AddIf(LDAP_MOD_ADD, s.config.schema_home, *home);
      add.AddIf(LDAP_MOD_ADD, s.schema_pw, password_value);
      add.AddIf(LDAP_MOD_ADD, s.schema_account_ctl, std::to_string(s.account_ctl_code));
      rc = add.AddEntry(ld.get(), old_dn);
    } else if (FindLDAPAccount(s, domain, account) == kLdapAccountExists) {
      // The same code as a refused add, so one replace below serves both modes. Looking first also
      // lets an existing account be changed when the uid range is used up.
      rc = LDAP_ALREADY_EXISTS;
    } else {
      const std::uint32_t uid = NextPosixId(ld.get(), s, LdapDomainBaseDN(s.config, domain));
      if (uid == 0) return LDAP_UNWILLING_TO_PERFORM;
      std::string gid = MailGroupGid(ld.get(), s);
      // Without a usable group number the uid doubles as the gid, for example 10005 for both. "0"
      // is not taken over, since it is root's group.
      if (gid.empty() || gid == "0") gid = std::to_string(uid);
      add.AddIf(LDAP_MOD_ADD, s.config.schema_id, name);
      add.Add(LDAP_MOD_ADD, "cn", {name});
      add.Add(LDAP_MOD_ADD, "objectClass", classes);
      add.AddIf(LDAP_MOD_ADD, s.schema_pw, password_value);
      add.Add(LDAP_MOD_ADD, "shadowLastChange", {"0"});
      add.Add(LDAP_MOD_ADD, "shadowMax", {"99999"});
      add.Add(LDAP_MOD_ADD, "shadowWarning", {"7"});
      add.Add(LDAP_MOD_ADD, "loginShell", {kNoLogin});
      add.Add(LDAP_MOD_ADD, "uidNumber", {std::to_string(uid)});
      add.Add(LDAP_MOD_ADD, "gidNumber", {gid});
      // Unlike the branch above, this one supplies a home when none is given.
      add.AddIf(LDAP_MOD_ADD, s.config.schema_home, home && !home->empty() ? *home : "/home/");
      add.Add(LDAP_MOD_ADD, "gecos", {"0"});
      rc = add.AddEntry(ld.get(), old_dn);
    }
    if (rc == LDAP_ALREADY_EXISTS) {
      // When no configured attribute has a value to replace, no request is sent and the result is
      // success.
      Changes replace = Replacement(s, name, password_value, full_name, surname, home);
      rc = replace.empty() ? LDAP_SUCCESS : replace.Modify(ld.get(), old_dn);
    }
  } else {
    const std::string new_rdn = s.config.schema_rdn + "=" + EscapeLdapDnValue(new_account);
    // The null parent keeps the entry in its place, and 1 removes the old naming value. Once this
    // succeeds the old DN is gone, so the replace must address `new_dn`.
    rc = ldap_rename_s(ld.get(), old_dn.c_str(), new_rdn.c_str(), nullptr, 1, nullptr, nullptr);
    if (rc == LDAP_SUCCESS) {
      Changes replace = Replacement(s, name, password_value, full_name, surname, home);
      rc = replace.empty() ? LDAP_SUCCESS : replace.Modify(ld.get(), new_dn);
    }
  }
  ld.reset();
  // The group is touched only after the entry itself was written, and not at all when no member
  // attribute is configured.
  if (rc != LDAP_SUCCESS || s.config.schema_member.empty()) return rc;

  // The mail group names the entry by its DN; a renamed entry's old DN goes.
  LdapConnection group = Admin(s);
  if (!group) return kLdapAdminNoConnection;
  if (rename) {
    Changes leave;
    leave.Add(LDAP_MOD_DELETE, s.config.schema_member, {old_dn});
    leave.Modify(group.get(), GroupDn(s));
  }
  // The result of this request is ignored: for an account that is already a member the directory
  // refuses the duplicate value, which must not turn a successful update into a failure.
  Changes join;
  join.Add(LDAP_MOD_ADD, s.config.schema_member, {new_dn});
  join.Modify(group.get(), GroupDn(s));
  return rc;
}

int DeleteLDAPUser(const LdapAdminSettings& s, std::string_view domain, std::string_view account) {
  const std::string dn = LdapAccountDn(s, domain, account);
  if (dn.empty()) return kLdapAdminRefusedName;
  LdapConnection ld = Admin(s);
  if (!ld) return kLdapAdminNoConnection;
  const int rc = ldap_delete_ext_s(ld.get(), dn.c_str(), nullptr, nullptr);
  // The membership goes only once the entry is deleted. The returned code speaks for the entry
  // alone, so an account that was not in the group still counts as deleted.
  if (rc == LDAP_SUCCESS && !s.config.schema_member.empty()) {
    // A later account of the same name must not inherit the membership.
    Changes leave;
    leave.Add(LDAP_MOD_DELETE, s.config.schema_member, {dn});
    leave.Modify(ld.get(), GroupDn(s));
  }
  return rc;
}

}  // namespace orvel::common
