// Writer of the own account database (the format of common/accounts/account_db.h,
// whose reader the mail services use): adding, rewriting and deleting one
// account's record of a domain's "<domain>.idx" file.
//
// Every change is made under one lock, the lock file "<file>.lck" beside the
// database, held while the file is read, changed and replaced; so two
// programs (or two runs of one) never lose each other's change. The new file
// is written as "<file>.~mp", flushed to disk and renamed over the database
// (then the folder is flushed): a reader, and a crash, see the old file or
// the new one, never a part. The file keeps its mode and owner; a new one is
// readable by its owner only (passwords may be stored plain).
//
// Records are found by their account name (without regard to case), never
// by a row number taken earlier: another writer may have moved the rows
// since. Each record line is exactly 256 bytes: the Base64 text padded with
// blanks to 254 characters, then CR LF. Lines this writer does not change
// are kept byte for byte.
//
// Refused before anything is written: an account name that could not name a
// file (the safe-name rule) or holds a tab; a tab, CR, LF or NUL in any
// field; a group that is not a safe name (it is a domain); an empty password
// where one is stored, or one beginning with the byte 0xFF (the readers
// would take it for a scrambled one); a record whose Base64 text would pass
// 254 characters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/accounts/account_db.h"

namespace orvel::common {

enum class AccountDbStatus {
  kOk,
  kNotFound,       // no record of that account (or no file)
  kExists,         // the account (or the new name) has a record already
  kRefusedField,   // a name or field that cannot be stored
  kEmptyPassword,  // a record needs a password
  kTooLong,        // the record's Base64 text would pass 254 characters
  kFileError,      // the file or its lock could not be used; nothing changed
};

// The 256-byte line of a record: the password scrambled when `secure`
// (SecureAccountDB) is set. kTooLong, kRefusedField or kEmptyPassword when
// the record cannot be stored; `line` is then left empty.
AccountDbStatus EncodeAccountLine(const AccountRecord& record, bool secure, std::string& line);

// AppendAccountRecord: adds the record at the end of the file (created when
// missing). kExists when the account has a record already.
AccountDbStatus AppendAccountRecord(const std::filesystem::path& file, const AccountRecord& record,
                                    bool secure);

// WriteAccountRecord: rewrites the record of `account` in its place with
// `values`: values.account is the new name (empty keeps the name),
// values.password the new password (empty keeps the stored one as it is
// stored); the other fields replace the stored ones. kExists when the new
// name belongs to another record.
AccountDbStatus WriteAccountRecord(const std::filesystem::path& file, std::string_view account,
                                   const AccountRecord& values, bool secure);

// DeleteAccountRecord: removes every record of `account`, keeping the order
// of the others.
AccountDbStatus DeleteAccountRecord(const std::filesystem::path& file, std::string_view account);

// RenameAccountDb: the database `from` becomes `to` (a domain renamed),
// under the locks of both names; an existing `to` is never replaced
// (kExists), a missing `from` is kNotFound. Equal paths change nothing.
AccountDbStatus RenameAccountDb(const std::filesystem::path& from, const std::filesystem::path& to);

// DeleteAccountDb: removes the database (a domain deleted) under its lock.
AccountDbStatus DeleteAccountDb(const std::filesystem::path& file);

// The number of records (lines) in the file; 0 when there is none.
int CountAccountRecords(const std::filesystem::path& file);

}  // namespace orvel::common
