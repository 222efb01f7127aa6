/*
 * Loads the rows of a tree node page by page, from the source that holds the accounts or from the
 * alias and mailing-list stores. LoadNodeRows picks the loader by kind and backend and calls it
 * with the same LoaderPage until its more field is 0. Each loader leaves in that page the point
 * where its next call resumes, and the meaning of the fields differs between loaders. Finished
 * rows go through Deliver to the export callback or to the table, and a full table ends the
 * paging. The functions at the end search account records and format the lines of an export.
 */
#include "manager/account_loaders.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/accounts/account_db.h"
#include "common/accounts/ldap_admin.h"
#include "common/accounts/user_file_line.h"
#include "common/lists/alias_store.h"
#include "common/lists/list_store.h"
#include "common/mailtext/scrambled_text.h"
#include "manager/account_files.h"
#include "manager/domain_document.h"
#include "manager/manager_log.h"
#include "manager/manager_strings.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/folder_lookup.h"

namespace orvel::manager {
namespace {

// Bounds one call of the database, directory, alias and list loaders; GetWinUserList sets its own
// page size.
constexpr std::uint32_t kPageSize = 100;
// The machine accounts are read in batches of this many group members.
constexpr std::size_t kMemberBatch = 64;
constexpr std::size_t kMaxValue = 255;
// Machine and directory rows carry these two fixed texts in place of a password, and UserListLine
// writes the same ones.
constexpr std::string_view kHiddenPassword = "**********";
constexpr std::string_view kDirectoryPassword = "{MD5}";

class Trace {
 public:
  // The setting is read once per loader call, so a page is traced either as a whole or not at all.
  explicit Trace(const ManagerContext& context)
      : on_(admin::Read(context.settings, admin::setting::kUserManagerLog) != 0) {}
  void operator()(std::string_view text) const {
    if (on_) WriteManagerLog(text);
  }
  // Each argument must convert to std::string_view, so callers wrap numbers in std::to_string.
  // Those temporaries live until the call has returned.
  template <class... Args>
  void Format(std::string_view pattern, const Args&... args) const {
    if (on_) WriteManagerLog(gui::FormatText(pattern, {std::string_view(args)...}));
  }

 private:
  bool on_;
};

std::string Cut(std::string text) {
  // The limit counts bytes: a text of 300 bytes is shortened to 255. The parameter is a copy, so
  // the caller's record keeps its full text.
  if (text.size() > kMaxValue) text.resize(kMaxValue);
  return text;
}

// Hands a finished row to the export or the table. False when the table is
// full (the row is lost and the paging must end).
bool Deliver(const LoaderCall& call, ViewRow row) {
  // The export comes first and never reports a full table, so it runs through the whole source.
  // With neither an export nor a table the answer is false, which ends the paging as a full table
  // does.
  if (call.export_row) {
    call.export_row(row);
    return true;
  }
  return call.rows != nullptr && call.rows->Append(std::move(row));
}

ViewRow NewRow(const LoaderCall& call) {
  ViewRow row;
  // The index is the place the row gets if it is appended next: 5 when the table holds five rows.
  // A row must therefore be delivered before the next one is made. Without a table the index is 0.
  row.index = call.rows != nullptr ? static_cast<std::int32_t>(call.rows->size()) : 0;
  row.kind = call.kind;
  return row;
}

// Needs the row's name and home to be set already, because the mailbox is found from them. It is
// searched under call.domain, not under the row's group.
void FillFileFields(const ManagerContext& context, const LoaderCall& call, ViewRow& row, const Trace& trace) {
  CheckUserFile(context, call.domain, row.name, row.home, row);
  trace.Format("account=%s:CheckUserFile() End", row.name);
}

std::string OwnDatabase(const ManagerContext& context, std::string_view domain) {
  const std::string membership = admin::Read(context.settings, admin::setting::kMembership);
  return common::AccountDbPath(AccountFolder(context, membership), domain).string();
}

}  // namespace

void GetTavUserList(const ManagerContext& context, gui::Ui& ui, const LoaderCall& call, LoaderPage& page) {
  const Trace trace(context);
  trace("GetTavUserList() Start.");
  page.count = 0;
  const std::string file = OwnDatabase(context, call.domain);
  std::error_code ec;
  const std::uintmax_t size = file.empty() ? 0 : std::filesystem::file_size(file, ec);
  // file_size returns the largest possible value on an error, so ec is tested before the size is
  // used. A database that cannot be measured counts as zero records.
  const std::uint64_t records = ec ? 0 : size / common::kAccountLineSize;
  // The total here is what is left from the current position: 250 records with 100 already read
  // give 150. The comparison keeps the unsigned subtraction from wrapping when the file has become
  // shorter.
  page.total = records > page.position
                   ? static_cast<std::uint32_t>(std::min<std::uint64_t>(records - page.position, UINT32_MAX))
                   : 0;
  trace.Format("total=%s,reshandle=%s", std::to_string(page.total), std::to_string(page.more));

  bool full = false;
  std::size_t taken = 0;
  bool at_end = true;
  // A caller that kept only the record count resumes at that record.
  if (page.offset == 0 && page.position > 0)
    page.offset = std::uint64_t{page.position} * common::kAccountLineSize;
  const bool opened = common::ReadAccountPage(
      file, page.offset, kPageSize,
      [&](const common::AccountRecord& record) {
        // The callback returns nothing and so cannot stop the reader; once the table is full, the
        // remaining records of the page are dropped here.
        if (full) return;
        ViewRow row = NewRow(call);
        row.name = Cut(record.account);
        row.password = Cut(record.password);
        row.full_name = Cut(record.full_name);
        // A record without a group is shown under the domain that was asked for.
        row.group = record.group.empty() ? call.domain : Cut(record.group);
        row.home = Cut(record.home);
        FillFileFields(context, call, row, trace);
        // A duplicate is reported but still delivered. The check has to precede Deliver, because
        // afterwards the table would hold the new name itself and the row would have been moved
        // away.
        if (!call.export_row && call.rows != nullptr && call.rows->Holds(row.name)) {
          const std::optional<std::size_t> earlier = call.rows->Find(row.name);
          ui.Message(std::string(context.texts(kMsgDuplicatedAccount)) +
                         (*call.rows)[earlier.value_or(0)].name + "\n" + row.name,
                     gui::MessageIcon::kExclamation, {});
        }
        full = !Deliver(call, std::move(row));
      },
      taken, at_end);
  if (!opened) {
    // Ends the loop in LoadNodeRows; otherwise it would keep asking for a page that cannot be
    // read.
    page.more = 0;
    return;
  }
  page.count = static_cast<std::uint32_t>(taken);
  // The position is a number of records in the file, which both the total and the resume offset
  // above rely on.
  page.position += page.count;
  page.more = (at_end || full) ? 0 : 1;
}

// Groups with a dot in their name are taken as domains. An account in "Mail" and "one.test"
// matches "one.test" but not "two.test". An account in "Mail" alone matches whatever domain is
// asked for, and its group is emptied. An account without groups, or whose groups cannot be read,
// does not match.
int MatchUserDomain(std::string_view account, std::string& group) {
  std::vector<std::string> groups;
  if (platform::UserGetLocalGroups(account, &groups) != platform::kNerrSuccess) return 0;
  bool dotted = false;
  for (const std::string& name : groups) {
    if (name.find('.') != std::string::npos) dotted = true;
    // dotted stays set once a dotted name was seen, so names after it are compared even without a
    // dot, while plain names before it are not.
    if (dotted && platform::NameEqualNoCase(name, group)) return 1;
  }
  if (!dotted && !groups.empty()) {
    group.clear();
    return 1;
  }
  return 0;
}

void GetWinUserList(const ManagerContext& context, const AccountSource& source, const LoaderCall& call,
                    LoaderPage& page) {
  const Trace trace(context);
  trace.Format("GetWinUserList() Start. PDC=%s,LocalGroup=%s", source.membership, source.mail_group);
  page.count = 0;
  std::vector<std::string> members;
  if (platform::LocalGroupGetMembers(source.mail_group, &members) != platform::kNerrSuccess) {
    page.more = 0;
    return;
  }
  page.total = static_cast<std::uint32_t>(std::min<std::size_t>(members.size(), UINT32_MAX));
  // In this loader more is the index of the next member, not a flag. 0 can still mean "finished",
  // because an unfinished call has passed at least one member. The members are fetched again on
  // each call, so resuming relies on their order staying the same.
  std::size_t next = page.more;
  const std::uint32_t wanted = page.position < 16 ? 16 : 3;
  bool full = false;
  // The wanted number is tested between batches only, and a batch that has begun runs to its end
  // unless the table fills. With 200 matching members the first call wants 16 but delivers 64 and
  // leaves more at 64.
  while (next < members.size() && page.count < wanted && !full) {
    const std::size_t stop = std::min(members.size(), next + kMemberBatch);
    trace.Format("nr=%s,total=%s,reshandle=%s", std::to_string(stop - next), std::to_string(page.total),
                 std::to_string(next));
    for (; next < stop && !full; ++next) {
      const std::string member = Cut(members[next]);
      // A new copy for each member, since MatchUserDomain may empty it.
      std::string group = call.domain;
      if (MatchUserDomain(member, group) == 0) {
        trace.Format("account=%s: unmach domain=%s", member, call.domain);
        continue;
      }
      ++page.count;
      trace.Format("account=%s: mach domain=%s, read=%s", member, group, std::to_string(page.count));
      ViewRow row = NewRow(call);
      row.name = member;
      row.password = std::string(kHiddenPassword);
      platform::AccountInfo info;
      // When the details cannot be read, the account still gets its row, with full name and home
      // left empty.
      if (platform::UserGetInfo(member, &info) == platform::kNerrSuccess) {
        row.full_name = Cut(info.full_name);
        row.home = Cut(info.home);
      }
      trace.Format("account=%s:UserQuery2() End", member);
      row.group = group;
      // Uses the domain that was asked for, because the row's group may have been emptied.
      CheckUserFile(context, call.domain, row.name, row.home, row);
      trace.Format("account=%s:CheckUserFile() End", member);
      full = !Deliver(call, std::move(row));
    }
  }
  page.position += page.count;
  page.more = (next < members.size() && !full) ? static_cast<std::uint32_t>(next) : 0;
}

void GetLDAPUserList(const ManagerContext& context, const LoaderCall& call, LoaderPage& page) {
  const Trace trace(context);
  trace("GetLDAPUserList() Start.");
  page.count = 0;
  page.total = 0;
  const common::LdapAdminSettings s = common::ReadLdapAdminSettings(context.settings);
  std::vector<common::LdapAccount> entries;
  // The listing is fetched in full for each page, and the position then selects the part to show.
  // Entries added or removed between two calls shift that part.
  const int rc = common::ListLDAPEntries(s, call.domain,
                                         [&](const common::LdapAccount& entry) { entries.push_back(entry); });
  if (rc != 0) {
    page.more = 0;
    return;
  }
  page.total = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), UINT32_MAX));
  trace.Format("total=%s,reshandle=%s", std::to_string(page.total), std::to_string(page.more));
  std::size_t next = std::min<std::size_t>(page.position, entries.size());
  bool full = false;
  while (next < entries.size() && page.count < kPageSize && !full) {
    const common::LdapAccount& entry = entries[next++];
    // Counted before the test for an empty name, because the position is an index into the
    // entries. With one nameless entry among 100, the page gives 99 rows but must resume at 100.
    ++page.count;
    if (entry.account.empty()) continue;
    ViewRow row = NewRow(call);
    row.name = Cut(entry.account);
    row.password = std::string(kDirectoryPassword);
    row.full_name = Cut(entry.full_name);
    row.home = Cut(entry.home);
    row.group = call.domain;
    FillFileFields(context, call, row, trace);
    full = !Deliver(call, std::move(row));
  }
  page.position += page.count;
  page.more = (next < entries.size() && !full) ? 1 : 0;
}

namespace {

// The domain part of a name after its "@"; empty without one.
bool OfDomain(std::string_view name, std::string_view domain) {
  const std::size_t at = name.find('@');
  // A name without "@" passes for each domain and is listed under all of them.
  return at == std::string_view::npos || platform::NameEqualNoCase(name.substr(at + 1), domain);
}

// One page over a listing of keys: rows for those `take` accepts.
template <class Item, class MakeRow>
void PageOver(const std::vector<Item>& items, const LoaderCall& call, LoaderPage& page, MakeRow make_row) {
  page.count = 0;
  page.total = static_cast<std::uint32_t>(std::min<std::size_t>(items.size(), UINT32_MAX));
  std::size_t next = std::min<std::size_t>(page.position, items.size());
  // The page covers 100 items looked at, not 100 rows. If none of them belongs to the domain, the
  // page is empty while more is still 1, so a caller must not take a count of 0 as the end.
  const std::size_t stop = std::min(items.size(), next + kPageSize);
  bool full = false;
  for (; next < stop && !full; ++next) {
    ViewRow row = NewRow(call);
    if (!make_row(items[next], row)) continue;
    ++page.count;
    full = !Deliver(call, std::move(row));
  }
  page.position = static_cast<std::uint32_t>(next);
  page.more = (next < items.size() && !full) ? 1 : 0;
}

}  // namespace

void EnumAliases(const ManagerContext& context, const LoaderCall& call, LoaderPage& page) {
  const common::AliasStore store(context.settings);
  // Runs once per load, on the first page, and before the listing so that ListAliases reads the
  // store after it.
  if (page.position == 0) store.WidenKeyNames();
  const std::vector<common::AliasEntry> aliases = store.ListAliases();
  PageOver(aliases, call, page, [&](const common::AliasEntry& e, ViewRow& row) {
    if (!OfDomain(e.alias, call.domain)) return false;
    row.key = e.key;
    row.name = Cut(e.alias);
    row.full_name = Cut(e.mapped_to);
    return true;
  });
}

void LoadMailingLists(const ManagerContext& context, const LoaderCall& call, LoaderPage& page) {
  const std::vector<std::string> names = common::ListStore(context.settings).ListNames();
  PageOver(names, call, page, [&](const std::string& name, ViewRow& row) {
    if (!OfDomain(name, call.domain)) return false;
    row.name = Cut(name);
    return true;
  });
}

bool LoadNodeRows(const ManagerContext& context, gui::Ui& ui, const AccountSource& source,
                  const LoaderCall& call, int progress_text) {
  const std::unique_ptr<gui::Progress> progress =
      ui.StartProgress({}, context.texts(progress_text != 0 ? progress_text : kMsgLoadingAccounts), 100);
  LoaderPage page;
  do {
    if (call.kind == kUserKind) {
      if (source.backend == AccountBackend::kSystem)
        GetWinUserList(context, source, call, page);
      else if (source.backend == AccountBackend::kLdap)
        GetLDAPUserList(context, call, page);
      else
        GetTavUserList(context, ui, call, page);
    } else if (call.kind == kAliasesKind) {
      EnumAliases(context, call, page);
    } else if (call.kind == kListKind) {
      LoadMailingLists(context, call, page);
    } else {
      // Leaves the do loop, so an unknown kind loads nothing and is not reported as an error.
      break;
    }
    if (progress) {
      // Added in 64 bits, since two 32-bit counts could overflow; a sum of 0 is shown as 100
      // percent to avoid dividing by it.
      const std::uint64_t all = std::uint64_t{page.position} + page.total;
      progress->Update(all == 0 ? 100 : static_cast<int>(std::uint64_t{page.position} * 100 / all), {});
    }
  } while (page.more != 0);
  // False means that the table has no room left and the list may be cut short. A call without a
  // table, as for an export, gives true.
  return call.rows == nullptr || !call.rows->full();
}

int AccountRecordExists(const std::filesystem::path& file, std::string_view account) {
  common::AccountRecord record;
  // Found is -1, not 1, so callers should compare with 0. Any result of the search other than 1
  // reads as absent.
  return common::FindAccountRecord(file, account, record) == 1 ? -1 : 0;
}

int CountAccountRecords(const std::filesystem::path& file, std::string_view account) {
  int count = 0;
  if (account.empty()) return 0;
  common::ForEachAccountRecord(file, [&](const common::AccountRecord& r) {
    // Compares without regard to case, so "Anna" and "anna" in one file count as 2.
    if (platform::NameEqualNoCase(r.account, account)) ++count;
    return true;
  });
  return count;
}

std::string UserListLine(const ViewRow& row, AccountBackend backend) {
  common::UserFileLine line;
  line.account = row.name;
  // The backend decides, not the row: for machine and directory accounts the fixed text is written
  // whatever row.password holds.
  line.password = backend == AccountBackend::kSystem ? std::string(kHiddenPassword)
                  : backend == AccountBackend::kLdap ? std::string(kDirectoryPassword)
                                                     : common::ExportedPassword(row.password);
  line.full_name = row.full_name;
  line.group = row.group;
  line.home = row.home;
  line.smtp_auth_file = row.smtp_auth != 0;
  line.apop_file = row.apop != 0;
  line.limit = row.limit;
  line.pop3_refused = row.pop3_off != 0;
  line.imap4_refused = row.imap4_off != 0;
  return common::FormatUserFileLine(line, "\r\n");
}

// One line per alias: the name, a tab, then the address held in full_name, as EnumAliases filled
// it.
std::string AliasListLine(const ViewRow& row) { return row.name + "\t" + row.full_name + "\r\n"; }

}  // namespace orvel::manager
