/*
 * Reads account files of Base64 lines, in order, by page or by account name. The walk and the
 * pager open the file at each call, while FindAccountRecord answers from an index that IndexOf
 * builds once per file and keeps until its change marks no longer hold. The index and the pager
 * hold passwords as stored; ForEachAccountRecord and FindAccountRecord return them unscrambled.
 * Names are folded to upper case both when the index is filled and when it is searched, and the
 * two must stay alike.
 */
#include "common/accounts/account_db.h"

#include <fstream>
#include <memory>
#include <unordered_map>

#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "mirror/reserved_name.h"
#include "platform/files/file_stamp.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_values.h"
#include "platform/files/safe_name.h"
#include "platform/paths/expand.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr std::size_t kMaxLine = 1023;
constexpr std::size_t kDecodeSize = 1024;

}  // namespace

bool ParseAccountLine(std::string_view line, AccountRecord& record) {
  const bool found = DecodeAccountLine(line, record);
  // Runs even when the line held no account, so callers have to go by the result and not by the
  // fields.
  record.password = UnscrambleText(record.password);
  return found;
}

bool DecodeAccountLine(std::string_view line, AccountRecord& record) {
  record = AccountRecord{};
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
  // The cut removes the blank padding and also the CR that getline leaves on lines ending in CR
  // LF.
  line = line.substr(0, line.find_first_of(" \r\n"));
  if (line.empty()) return false;
  std::string decoded;
  Base64Decode(line, decoded, kDecodeSize);
  std::string* fields[] = {&record.account, &record.password, &record.full_name, &record.group, &record.home};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t tab = decoded.find('\t', start);
    // The last field ignores tabs and takes the rest. With fewer than four tabs the loop ends
    // early and the remaining fields stay empty.
    const std::size_t stop = (i == 4 || tab == std::string::npos) ? decoded.size() : tab;
    *fields[i] = decoded.substr(start, stop - start);
    if (tab == std::string::npos || i == 4) break;
    start = tab + 1;
  }
  // The decoder ends its text at a NUL; nothing after one belongs to a field.
  for (std::string* field : fields)
    if (const std::size_t nul = field->find('\0'); nul != std::string::npos) field->resize(nul);
  return !record.account.empty();
}

std::filesystem::path AccountDbFolder(std::string_view membership,
                                      const std::filesystem::path& program_folder) {
  return platform::WithTrailingSlash(membership.empty() ? program_folder.string() : std::string(membership));
}

std::string AccountDbFileName(std::string_view domain) {
  // The empty name is passed on by AccountDbPath as an empty path, for which the readers return
  // false or 0.
  if (!platform::IsSafeName(domain)) return {};
  return mirror::WithReservedPrefix(platform::LowerCopy(domain)) + ".idx";
}

std::filesystem::path AccountDbPath(const std::filesystem::path& folder, std::string_view domain) {
  const std::string name = AccountDbFileName(domain);
  if (name.empty()) return {};
  return platform::PathNoCase(folder, name);
}

namespace {

// The records of one account file by upper-case account name (the first
// record of each name, as a search from the top finds it), passwords as
// stored.
struct AccountIndex {
  std::unordered_map<std::string, AccountRecord> by_account;
};

// Never freed, so no destructor can end it before code that runs at exit. The local static is
// built once, even when threads race on the first call.
platform::KeptValues<AccountIndex>& KeptIndexes() {
  static auto* kept = new platform::KeptValues<AccountIndex>(64);  // look-ups may run at exit
  return *kept;
}

std::shared_ptr<const AccountIndex> IndexOf(const std::filesystem::path& folder, std::string_view name) {
  // A NUL cannot occur in a path, so it separates folder and name without ambiguity. The name is
  // folded, so "a.idx" and "A.IDX" share one entry; the folder is taken as written.
  std::string key = folder.native();
  key += '\0';
  key += platform::UpperCopy(name);
  // The shared pointer keeps this index alive for its user even if the store lets go of it
  // meanwhile.
  if (auto kept = KeptIndexes().Find(key)) return kept;
  // Marked before it is read: a change while it is read is seen next time.
  platform::StampChecks checks;
  // When the entry cannot be marked this way, the folder is marked here and the file itself below,
  // still before it is opened.
  const bool marked = checks.AddEntry(folder, name);
  if (!marked) checks.Add(folder);
  AccountIndex index;
  if (const auto real = platform::FindEntryNoCase(folder, name, platform::EntryKind::kFiles)) {
    if (!marked) checks.Add(folder / *real);
    std::ifstream in(folder / *real, std::ios::binary);
    std::string line;
    AccountRecord record;
    while (std::getline(in, line)) {
      // emplace leaves an existing key alone, so of two lines for "ann" and "ANN" the upper one
      // stays in force.
      if (DecodeAccountLine(line, record))
        index.by_account.emplace(platform::UpperCopy(record.account), record);
    }
  }
  // A file that was not found is kept too, as an empty index, so repeated look-ups for it need not
  // search again while the marks hold.
  return KeptIndexes().Keep(key, std::move(checks), std::move(index));
}

}  // namespace

bool ForEachAccountRecord(const std::filesystem::path& file,
                          const std::function<bool(const AccountRecord&)>& visit) {
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  AccountRecord record;
  while (std::getline(in, line)) {
    if (!ParseAccountLine(line, record)) continue;
    if (!visit(record)) break;
  }
  return true;
}

bool ReadAccountPage(const std::filesystem::path& file, std::uint64_t& offset, std::size_t most,
                     const std::function<void(const AccountRecord&)>& visit, std::size_t& taken,
                     bool& at_end) {
  taken = 0;
  at_end = true;
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // An offset beyond the end, as after the file has shrunk, is brought back to the size. The page
  // is then empty and `at_end` stays true.
  if (ec || offset >= size) {
    offset = ec ? offset : size;
    return true;
  }
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  AccountRecord record;
  while (taken < most && std::getline(in, line)) {
    ++taken;
    if (DecodeAccountLine(line, record)) visit(record);
  }
  if (in.eof()) {
    offset = size;
    return true;
  }
  // Take three lines of 256 bytes and pages of two. The first page stops at 512, where peek finds
  // a byte, so `at_end` is false. The second reads one line, meets the end of the file and returns
  // above with offset 768. tellg has to come before peek, since it returns -1 once eofbit is set.
  offset = static_cast<std::uint64_t>(in.tellg());
  at_end = in.peek() == std::char_traits<char>::eof();
  return true;
}

int FindAccountRecord(const std::filesystem::path& file, std::string_view account, AccountRecord& record) {
  record = AccountRecord{};
  if (account.empty() || file.empty()) return 0;
  // Folder and name are handed over separately because the name is looked up in the folder without
  // regard to case.
  const std::shared_ptr<const AccountIndex> index = IndexOf(file.parent_path(), file.filename().native());
  const auto it = index->by_account.find(platform::UpperCopy(account));
  if (it == index->by_account.end()) return 0;
  record = it->second;
  // Done on the caller's copy; the shared index is const and keeps the stored form.
  record.password = UnscrambleText(record.password);
  return 1;
}

}  // namespace orvel::common
