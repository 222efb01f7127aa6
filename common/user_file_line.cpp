/*
 * Splits a user file line into its fields and joins them again. Each direction has its own table
 * of field pointers, and the two must list the fields in the same order. Parsing unscrambles the
 * password but formatting does not scramble it, so a parsed line needs that step before it is
 * written.
 */
#include "common/user_file_line.h"

#include "common/scrambled_text.h"
#include "common/secret_text.h"

namespace orvel::common {

UserFileLine::~UserFileLine() { WipeSecret(password); }

UserFileLine ParseUserFileLine(std::string_view line, std::string_view separators) {
  UserFileLine out;
  std::string* fields[kUserFileFields] = {&out.account,  &out.password, &out.full_name, &out.group,
                                          &out.home,     &out.marks[0], &out.marks[1],  &out.marks[2],
                                          &out.marks[3], &out.marks[4]};
  std::size_t start = 0;
  std::size_t n = 0;
  // Stops at the last field or the last separator: "a" tab "b" leaves n at 1, stores "b" as the
  // password and counts two fields.
  for (; n + 1 < kUserFileFields; ++n) {
    const std::size_t sep = line.find_first_of(separators, start);
    if (sep == std::string_view::npos) break;
    *fields[n] = std::string(line.substr(start, sep - start));
    start = sep + 1;
  }
  *fields[n] = std::string(line.substr(start));
  out.fields = n + 1;
  std::string plain = UnscrambleText(out.password);
  WipeSecret(out.password);
  out.password = std::move(plain);
  return out;
}

std::string FormatUserFileLine(const UserFileLine& l, std::string_view line_end) {
  // The length of 4 is given because the NUL would otherwise end the text.
  const std::string_view refused("\t\r\n\0", 4);
  const std::string* fields[kUserFileFields] = {&l.account,  &l.password, &l.full_name, &l.group,
                                                &l.home,     &l.marks[0], &l.marks[1],  &l.marks[2],
                                                &l.marks[3], &l.marks[4]};
  std::string out;
  for (std::size_t i = 0; i < kUserFileFields; ++i) {
    if (fields[i]->find_first_of(refused) != std::string::npos) {
      // The text joined so far may already hold the password.
      WipeSecret(out);
      return {};
    }
    if (i > 0) out += '\t';
    out += *fields[i];
  }
  out += line_end;
  return out;
}

bool IsPasswordPlaceholder(std::string_view password) {
  return password == "**********" || password == "{MD5}";
}

}  // namespace orvel::common
