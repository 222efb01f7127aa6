// Sender and receiver permit files (sender.dat, reciver.dat): per-address
// rules, first in the program folder, then in the owner's mailbox folder.
//
// A rule line: pattern, separator ("," or ":"), decimal number (-1 refuses,
// anything else permits), optionally "=" and a text (in double quotes or up
// to the next separator), separator, key, separator, rest. Lines that are
// empty or begin with a blank or "'" are comments. A line "file=<path>" (any
// case, longer than 8 characters) takes the rules from another file; its
// optional ":<tail>" is appended to the lines of that file that hold no ":".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// The fields of one rule line.
struct PermitRule {
  std::string pattern;
  int number = 0;
  std::string text;  // after "=" in the number field
  std::string key;
  std::string rest;
};

// What a check returns beside its result: the fields of the matching rule,
// or of the last rule line read when none matched (`matched` tells which).
struct PermitMatch {
  bool matched = false;
  int number = 0;
  std::string text;
  std::string key;
  std::string rest;
};

enum class PermitKind { kReceiver = 0, kSender = 1 };

// Splits one rule line into its fields.
PermitRule ParsePermitRule(std::string_view line);

// 1 when the pattern matches the address (see CheckPermitFile).
int PermitPatternMatches(std::string_view pattern, std::string_view address);

// The rule lines of one permit file, "file=" lines expanded. A "file=" line
// may name only a file in one of `allowed_folders` (relative names are taken
// in the folder of `file`); others, and files that cannot be opened, are
// passed over. Returns false when `file` itself cannot be opened.
bool ReadPermitRules(const std::filesystem::path& file,
                     const std::vector<std::filesystem::path>& allowed_folders,
                     std::vector<std::string>& rules);

// CheckPermitFile: 1 permitted, 0 refused. The sender file matches `other`,
// the receiver file matches `owner`; pass 1 reads the file in the program
// folder, pass 2 the one in the owner's mailbox folder. The first matching
// rule decides (-1 refuses); without a match the result is that of the last
// pass (1 when its file is missing, 0 when it exists) if any rule line was
// read, else 1.
int CheckPermitFile(const MailboxSettings& s, std::string_view owner, std::string_view other, PermitKind kind,
                    PermitMatch& match);

// A new permit file (the account manager makes a mailbox's sender.dat
// from its commented template before opening it in the editor): `text`
// published as `file`, never over an existing file, which stays as it is.
// True when the file exists afterwards.
[[nodiscard]] bool CreatePermitFile(const std::filesystem::path& file, std::string_view text);

}  // namespace orvel::common
