/*
 * Reads account files in which each line is one Base64 record. DecodeAccountLine splits a line
 * into fields and leaves the password as stored; ParseAccountLine adds the unscrambling.
 * ForEachAccountRecord and FindAccountRecord use the latter and hand out plain passwords, while
 * ReadAccountPage uses the former. Nothing is kept between calls: a search starts at the top of
 * the file, and a paged reader carries its position in `offset`.
 */
#include "common/account_db.h"

#include <fstream>

#include "common/base64.h"
#include "common/scrambled_text.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/paths/expand.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr std::size_t kMaxLine = 1023;
// 1023 Base64 characters decode to at most 767 bytes, which stays below this size.
constexpr std::size_t kDecodeSize = 1024;

}  // namespace

bool ParseAccountLine(std::string_view line, AccountRecord& record) {
  const bool found = DecodeAccountLine(line, record);
  record.password = UnscrambleText(record.password);
  return found;
}

bool DecodeAccountLine(std::string_view line, AccountRecord& record) {
  // Callers reuse one record for many lines, so a short line must not inherit fields from the one
  // before.
  record = AccountRecord{};
  if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
  line = line.substr(0, line.find_first_of(" \r\n"));
  if (line.empty()) return false;
  std::string decoded;
  Base64Decode(line, decoded, kDecodeSize);
  std::string* fields[] = {&record.account, &record.password, &record.full_name, &record.group, &record.home};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    // Missing tabs leave the later fields empty: "ann", a tab and "pw" fill account and password
    // alone. The fifth field runs to the end of the text, further tabs included.
    const std::size_t tab = decoded.find('\t', start);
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

std::filesystem::path AccountDbPath(const std::filesystem::path& folder, std::string_view domain) {
  // The readers below treat the empty path like a file that cannot be opened.
  if (!platform::IsSafeName(domain)) return {};
  const std::string name = mirror::WithReservedPrefix(platform::LowerCopy(domain)) + ".idx";
  return platform::PathNoCase(folder, name);
}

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
  // Also true when `visit` ended the walk early: the result tells that the file was opened, not
  // that something was found.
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
  if (ec || offset >= size) {
    offset = ec ? offset : size;
    return true;
  }
  in.seekg(static_cast<std::streamoff>(offset));
  std::string line;
  AccountRecord record;
  // The count is tested first, so a full page does not consume a line that it would not report.
  // Lines without an account count too.
  while (taken < most && std::getline(in, line)) {
    ++taken;
    if (DecodeAccountLine(line, record)) visit(record);
  }
  if (in.eof()) {
    offset = size;
    return true;
  }
  // The position is taken before peek, because peek sets eofbit at the end of the file and tellg
  // would then return -1.
  offset = static_cast<std::uint64_t>(in.tellg());
  at_end = in.peek() == std::char_traits<char>::eof();
  return true;
}

int FindAccountRecord(const std::filesystem::path& file, std::string_view account, AccountRecord& record) {
  record = AccountRecord{};
  if (account.empty()) return 0;
  int found = 0;
  ForEachAccountRecord(file, [&](const AccountRecord& r) {
    // True means go on. The first match ends the walk, so a later duplicate is not seen.
    if (!platform::NameEqualNoCase(r.account, account)) return true;
    record = r;
    found = 1;
    return false;
  });
  return found;
}

}  // namespace orvel::common
