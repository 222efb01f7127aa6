/*
 * Fills the request record from form text. SetFormFields cuts the text at "&", SetFormField splits
 * and decodes a piece, and SetFormValue, where multipart values enter directly, checks the value
 * and hands it to StoreValue. Pieces take effect in the order they arrive, and some rules read
 * what earlier pieces left: the group rule sees the mail group and account source known at that
 * moment. A refused value is reported by its field's name while the rest of the form is still
 * taken.
 */
#include "usercgi/form_field.h"

#include <cstdint>

#include "platform/text/ascii_case.h"
#include "platform/text/decimal_text.h"
#include "platform/text/hex_digit.h"

namespace orvel::usercgi {
namespace {

constexpr std::string_view kLogDeletionPrefix = "dellog-";
constexpr std::string_view kFormTokenName = "formtoken";
constexpr std::size_t kGroupSize = 256;

bool HasLineEndOrNul(std::string_view text) {
  // The length 3 is given because a view made from the bare literal would end at its NUL and
  // search for CR and LF alone.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Fields that name an account, a domain, a list, an alias or a file: cut
// to their size they could name another one, so a longer value is refused
// instead.
bool IsNameField(Field field) {
  switch (field) {
    case Field::id:
    case Field::newid:
    case Field::group:
    case Field::domname:
    case Field::mlname:
    case Field::aliases:
    case Field::tablename:
    case Field::tablename2:
      return true;
    default:
      return false;
  }
}

bool TooLongForItsField(Field field, std::string_view value) {
  const std::size_t size = SpecOf(field).size;
  // The size must exceed the value's length: a field of size 256 takes 255 bytes and refuses 256.
  // Size 0 sets no limit here.
  return IsNameField(field) && size > 0 && value.size() >= size;
}

// The group rule: a machine-account or directory source puts every new
// account into the mail group as well, so the group list gets it appended.
// A list that would not fit is refused rather than cut inside a name.
void AppendMailGroup(Request& request) {
  const std::string& mail_group = request.text(Field::mailgroup);
  const std::string& group = request.text(Field::group);
  if (request.current.user_manager == 0 || mail_group.empty()) return;
  if (group.find(mail_group) != std::string::npos) return;
  const std::string joined = group + "," + mail_group;
  // The comma counts too: a 200-byte list and a 54-byte mail group join to 255 and fit, one byte
  // more is refused. StoreValue has already stored the list, so it is emptied here.
  if (joined.size() >= kGroupSize) {
    request.SetText(Field::group, "");
    request.refused_fields.emplace_back(SpecOf(Field::group).name);
    return;
  }
  request.SetText(Field::group, joined);
}

void StoreValue(Request& request, Field field, std::string_view value) {
  switch (SpecOf(field).kind) {
    case FieldKind::kText:
      if (field == Field::dombdn && request.startup_ldap == 0) return;
      request.SetText(field, value);
      // While newid is empty it takes the id, so a form that leaves newid out asks for no new
      // name. A newid that came earlier is kept.
      if (field == Field::id && request.text(Field::newid).empty()) {
        request.SetText(Field::newid, request.text(Field::id));
      }
      if (field == Field::group) AppendMailGroup(request);
      return;
    case FieldKind::kLines:
    case FieldKind::kTableData:
      request.SetText(field, value);
      return;
    case FieldKind::kInt:
      request.SetNumber(field, platform::LeadingInt(value));
      return;
    case FieldKind::kInt64:
      request.SetNumber(field, platform::LeadingInt64(value));
      return;
    case FieldKind::kFlag:
      request.SetNumber(field, platform::EqualNoCase(value, "on") ? 1 : 0);
      return;
    case FieldKind::kManager: {
      // The number is stored as posted and also sets two switches: 1 turns on user_manager alone,
      // 2 turns on ldap as well, 0 clears both, and 3 acts like 1.
      const int n = platform::LeadingInt(value);
      request.SetNumber(field, n);
      request.current.user_manager = n >= 1 ? 1 : 0;
      request.current.ldap = n == 2 ? 1 : 0;
      return;
    }
    case FieldKind::kBoxSize:
      request.SetText(field, std::to_string(static_cast<std::uint64_t>(platform::LeadingInt64(value))));
      return;
    case FieldKind::kTableName2:
      // The value lands in tablename, not in a field of its own; an empty one leaves the tablename
      // already there.
      if (!value.empty()) request.SetText(Field::tablename, value);
      return;
  }
}

}  // namespace

int HexPairValue(char high, char low) {
  const int h = platform::HexDigit(high);
  const int l = platform::HexDigit(low);
  return (h < 0 ? 0 : h) * 16 + (l < 0 ? 0 : l);
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" at the end passes (2 < 3), while "%4" fails and
    // leaves "4". Decoding is a single pass, so "%2541" becomes "%41", not "A".
    if (i + 2 < text.size() && platform::HexDigit(text[i + 1]) >= 0 && platform::HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexPairValue(text[i + 1], text[i + 2]));
      i += 2;
    }
    // A "%" without two hex digits after it is dropped.
  }
  return out;
}

std::string StripCarriageReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      std::size_t j = i;
      while (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        i = j - 1;  // the run of CRs before this LF goes
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void SetFormField(Request& request, std::string_view piece) {
  const std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return;
  std::string raw_value(piece.substr(eq + 1));
  // Plus signs are turned before the percent decoding, so an escaped plus survives: "a+b%2Bc"
  // becomes "a b+c".
  for (char& c : raw_value) {
    if (c == '+') c = ' ';
  }
  SetFormValue(request, UrlDecode(piece.substr(0, eq)), UrlDecode(raw_value));
}

void SetFormValue(Request& request, std::string_view name, std::string_view decoded) {
  const std::string value = StripCarriageReturns(decoded);
  const std::optional<Field> field = FindField(name);
  if (!field) {
    if (platform::EqualNoCase(name, kFormTokenName)) {
      if (!HasLineEndOrNul(value)) request.form_token = std::string(value);
    } else if (platform::StartsWithNoCase(name, kLogDeletionPrefix)) {
      // The file is named by the part after the prefix, as in "dellog-a.log"; the value of the box
      // is not looked at.
      const std::string file(name.substr(kLogDeletionPrefix.size()));
      if (!HasLineEndOrNul(file)) request.log_deletions.push_back(file);
    }
    return;
  }
  // This runs after CR LF became LF, so a multi-line value may hold line ends, while one LF left
  // in a single-line value refuses it. The field then keeps what it held before.
  const bool refused = (IsMultiLineField(*field) ? HasNul(value) : HasLineEndOrNul(value)) ||
                       TooLongForItsField(*field, value);
  if (refused) {
    request.refused_fields.emplace_back(SpecOf(*field).name);
    return;
  }
  StoreValue(request, *field, value);
}

void SetFormFields(Request& request, std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    // Empty pieces, as in "a=1&&b=2" or after a last "&", are skipped.
    if (amp > start) SetFormField(request, text.substr(start, amp - start));
    start = amp + 1;
  }
}

}  // namespace orvel::usercgi
