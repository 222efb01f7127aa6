// Reader of the own account database (AccountDb): one file "<domain>.idx"
// per mail domain, made of 256-byte lines, each the Base64 text of one
// AccountRecord padded with blanks to 254 characters, then CR LF. A record is
// five tab-separated fields: account, password (ScrambledText or plain),
// full name, group (a domain; empty for the file's own domain), home folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::size_t kAccountLineSize = 256;

struct AccountRecord {
  std::string account;
  std::string password;  // plain (unscrambled)
  std::string full_name;
  std::string group;
  std::string home;
};

// The record of one stored line: cut at its first blank or line end,
// Base64-decoded and split at tabs. False for a line that holds no account.
bool ParseAccountLine(std::string_view line, AccountRecord& record);
// The same, with the password field as it is stored (possibly scrambled).
bool DecodeAccountLine(std::string_view line, AccountRecord& record);

// The folder of the account files: the Membership setting, or the program
// folder when that is empty; ends with "/".
std::filesystem::path AccountDbFolder(std::string_view membership,
                                      const std::filesystem::path& program_folder);

// The file of a domain's accounts in `folder` (the Membership folder, or the
// program folder when that is empty): "<domain>.idx" in lower case, with the
// ReservedWords prefix before a reserved device name, found whatever its
// case on disk. Empty when the domain cannot name a file.
std::filesystem::path AccountDbPath(const std::filesystem::path& folder, std::string_view domain);
// Its name as written (not looked up on disk); empty as above.
std::string AccountDbFileName(std::string_view domain);

// Calls `visit` for each record of the file in order until it returns false.
// False when the file cannot be opened.
bool ForEachAccountRecord(const std::filesystem::path& file,
                          const std::function<bool(const AccountRecord&)>& visit);

// One page of the file for a paged loader: from the byte `offset` (0, or
// where the previous page ended; record n of a file of whole 256-byte
// lines starts at n * 256) reads at most `most` lines and calls `visit`
// with the record of each line that holds an account (the password as
// stored). `offset` moves to the end of the page, `taken` is the number of
// lines read, `at_end` whether the file ended. Lines of any length are
// read whole, so no record is skipped or read twice. False when the file
// cannot be opened.
bool ReadAccountPage(const std::filesystem::path& file, std::uint64_t& offset, std::size_t most,
                     const std::function<void(const AccountRecord&)>& visit, std::size_t& taken,
                     bool& at_end);

// The first record whose account equals `account` without regard to case.
// 1 found (record filled), 0 not found or no file. The file is found
// whatever the case of its name; its records are kept per process, by
// account, until it changes (change marks, kept_values.h), so a look-up
// for every message reads it once.
int FindAccountRecord(const std::filesystem::path& file, std::string_view account, AccountRecord& record);

}  // namespace orvel::common
