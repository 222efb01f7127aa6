/*
 * Turns one line of a user list into an account record and back. Parsing unscrambles the password,
 * but formatting writes that field as it stands, so a caller that wants it scrambled puts it
 * through ExportedPassword first. Fields missing from the end of a line read as empty text and as
 * flags that are off. The record wipes its password when it is destroyed.
 */
#include "common/accounts/user_file_line.h"

#include "common/accounts/secret_text.h"
#include "common/mailbox/mailbox_size.h"
#include "common/mailtext/scrambled_text.h"

namespace orvel::common {
namespace {

// A decimal number other than 0 (as atoi reads it) turns a flag on.
bool Flag(std::string_view text) {
  // "1" and "007" are on; "00", "x1" and an empty text are off.
  std::size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

std::string_view FlagText(bool on) { return on ? "1" : "0"; }

}  // namespace

UserFileLine::~UserFileLine() { WipeSecret(password); }

UserFileLine ParseUserFileLine(std::string_view line, std::string_view separators) {
  UserFileLine out;
  std::string_view fields[kUserFileFields];
  std::size_t start = 0;
  std::size_t n = 0;
  // Stops one short of the last field, which takes the rest of the line, separators included. Two
  // separators in a row give an empty field.
  for (; n + 1 < kUserFileFields; ++n) {
    const std::size_t sep = line.find_first_of(separators, start);
    if (sep == std::string_view::npos) break;
    fields[n] = line.substr(start, sep - start);
    start = sep + 1;
  }
  fields[n] = line.substr(start);
  // With "," as separator, "a,b,c" leaves the loop at n = 2 and counts 3 fields.
  out.fields = n + 1;
  out.account = std::string(fields[0]);
  out.password = UnscrambleText(fields[1]);
  out.full_name = std::string(fields[2]);
  out.group = std::string(fields[3]);
  out.home = std::string(fields[4]);
  out.smtp_auth_file = Flag(fields[5]);
  out.apop_file = Flag(fields[6]);
  out.limit_valid = ParseMailBoxLimit(fields[7], out.limit);
  out.pop3_refused = Flag(fields[8]);
  out.imap4_refused = Flag(fields[9]);
  return out;
}

std::string FormatUserFileLine(const UserFileLine& l, std::string_view line_end) {
  // The length is given because the NUL is one of the refused characters; a view made from the
  // literal alone would end before it.
  const std::string_view refused("\t\r\n\0", 4);
  for (const std::string* text : {&l.account, &l.password, &l.full_name, &l.group, &l.home}) {
    // A tab or line end inside a field would shift the fields or split the line, so the whole
    // record is refused with an empty text.
    if (text->find_first_of(refused) != std::string::npos) return {};
  }
  std::string out;
  for (const std::string* text : {&l.account, &l.password, &l.full_name, &l.group, &l.home}) {
    out.append(*text).append("\t");
  }
  out.append(FlagText(l.smtp_auth_file)).append("\t");
  out.append(FlagText(l.apop_file)).append("\t");
  out.append(std::to_string(l.limit)).append("\t");
  out.append(FlagText(l.pop3_refused)).append("\t");
  out.append(FlagText(l.imap4_refused));
  out.append(line_end);
  return out;
}

std::string ExportedPassword(std::string_view plain) { return ScrambleText(plain); }

bool IsPasswordPlaceholder(std::string_view password) {
  // Only the whole text counts: "{MD5}" followed by a digest is not a placeholder.
  return password == "**********" || password == "{MD5}";
}

}  // namespace orvel::common
