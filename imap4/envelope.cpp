/*
 * Builds the parenthesized ENVELOPE text in two stages. The ten header values are first gathered
 * into an array indexed by Field, either from a walked message or from raw header text; EnvelopeOf
 * then writes them in the fixed order of the protocol. Address fields pass through ParseAddresses,
 * which yields a flat list where groups are marked by a start and an end entry, and AddressList
 * turns each entry into a four-part form. Both sources meet in EnvelopeOf, so the output rules
 * exist once.
 */
#include "imap4/envelope.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/mailtext/address_text.h"
#include "common/mailtext/header_reader.h"
#include "imap4/command_line.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

// These values index kFieldNames and FieldValues, so the order here and the order of the names
// must change together.
enum Field { kDate, kSubject, kFrom, kSender, kReplyTo, kTo, kCc, kBcc, kInReplyTo, kMessageId, kFieldCount };

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "date", "subject", "from", "sender", "reply-to", "to", "cc", "bcc", "in-reply-to", "message-id"};

std::string_view Trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

using FieldValues = std::array<std::string, kFieldCount>;

// The unfolded value of each field (its first occurrence).
FieldValues ReadFields(const common::MimeEntity& message) {
  FieldValues values;
  for (int f = 0; f < kFieldCount; ++f) {
    // A field the message does not have leaves its string empty, which later becomes NIL.
    if (const std::string* value = message.Field(kFieldNames[f])) values[f] = std::string(Trim(*value));
  }
  return values;
}

FieldValues ReadFields(std::string_view header) {
  common::HeaderLimits limits;
  limits.not_field_ends = false;
  FieldValues values;
  // Kept apart from the values because a first occurrence may be empty: it still counts, and a
  // later duplicate must not replace it.
  std::array<bool, kFieldCount> seen{};
  for (const common::HeaderField& field : common::ReadHeaderFields(header, limits)) {
    for (int f = 0; f < kFieldCount; ++f) {
      if (!seen[f] && field.Is(kFieldNames[f])) {
        seen[f] = true;
        values[f] = std::string(Trim(field.value));
        break;
      }
    }
  }
  return values;
}

// One address as it is read: display name, local part and domain.
struct Address {
  std::string name;
  std::string mailbox;
  std::string host;
  bool group_start = false;  // name holds the group's name
  bool group_end = false;
};

// Reads the words of a list up to one of `stops` outside quotes, comments
// and angle brackets. Quoted strings lose their quotes; comments are kept
// apart (an address without a name takes its comment as the name).
struct Scanner {
  std::string_view text;
  std::size_t pos = 0;

  [[nodiscard]] bool AtEnd() const { return pos >= text.size(); }

  // The phrase up to a stop character; `comment` collects comment text.
  std::string Phrase(std::string_view stops, std::string& comment) {
    // Stop characters are tested only between quoted strings and comments, since both are consumed
    // whole by the branches below. With an empty stop set the scan runs to the end of the text.
    std::string out;
    while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) {
      const char c = text[pos];
      if (c == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
          if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
          out += text[pos];
        }
        // Steps over the closing quote. When the quote is missing, the position ends one past the
        // size, which is why AtEnd compares with >= and not ==.
        ++pos;
      } else if (c == '(') {
        int depth = 0;
        std::string inside;
        for (; pos < text.size(); ++pos) {
          const char d = text[pos];
          if (d == '\\' && pos + 1 < text.size()) {
            inside += text[++pos];
            continue;
          }
          // Only the outermost parentheses are dropped; nested ones stay in the text, so "(a (b)
          // c)" gives "a (b) c".
          if (d == '(' && depth++ == 0) continue;
          if (d == ')' && --depth == 0) {
            ++pos;
            break;
          }
          inside += d;
        }
        if (!comment.empty()) comment += ' ';
        comment += std::string(Trim(inside));
        // A comment separates words, so a blank stands in for it: "John(x)Smith" becomes "John
        // Smith".
        out += ' ';
      } else {
        out += c;
        ++pos;
      }
    }
    return out;
  }
};

// Collapses runs of blanks into one and trims.
std::string Squeeze(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    // A blank is written only when a further character follows it and something precedes it, which
    // trims both ends without a second pass.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Local part and domain of an address as written (comments, folding
// blanks and quotes included): the local part without its quotes and
// escapes; a source route ("@a,@b:user@host") is dropped.
void SplitAddress(std::string_view spec, Address& address) {
  const std::string plain = common::PlainAddress(spec);
  std::string_view view(plain);
  // Only a text that begins with "@" can carry a route, so a colon elsewhere in the address is
  // left alone.
  if (const std::size_t colon = view.find(':');
      !view.empty() && view[0] == '@' && colon != std::string_view::npos) {
    view.remove_prefix(colon + 1);
  }
  const std::size_t at = common::DomainAt(view);
  // Without a domain separator the position is npos, so the whole text becomes the local part and
  // the host stays empty.
  Scanner local{view.substr(0, at)};
  std::string ignored;
  address.mailbox = local.Phrase("", ignored);
  if (at != std::string_view::npos) address.host = std::string(view.substr(at + 1));
}

std::vector<Address> ParseAddresses(std::string_view value) {
  std::vector<Address> list;
  Scanner scan{value};
  bool in_group = false;
  while (!scan.AtEnd()) {
    std::string comment;
    const std::size_t from = scan.pos;
    const std::string phrase = scan.Phrase(",;:<", comment);
    const char stop = scan.AtEnd() ? '\0' : value[scan.pos];
    if (stop == ':') {
      ++scan.pos;
      Address group;
      group.group_start = true;
      group.name = Squeeze(phrase);
      list.push_back(group);
      in_group = true;
      continue;
    }
    Address address;
    if (stop == '<') {
      // Without a closing ">" the address runs to the end of the value, and the scan position is
      // then set to that end, not beyond it.
      const std::size_t close = value.find('>', scan.pos);
      const std::size_t end = close == std::string_view::npos ? value.size() : close;
      SplitAddress(value.substr(scan.pos + 1, end - scan.pos - 1), address);
      address.name = Squeeze(phrase);
      if (address.name.empty()) address.name = comment;
      scan.pos = end == value.size() ? end : end + 1;
      std::string rest_comment;
      scan.Phrase(",;", rest_comment);  // anything after ">" up to the next address
    } else {
      // The address is taken from the original text and not from the phrase, because the phrase
      // has already lost its quotes and the local part may need them to be split correctly.
      SplitAddress(value.substr(from, scan.pos - from), address);
      address.name = comment;
    }
    if (!address.mailbox.empty() || !address.host.empty()) list.push_back(address);
    if (!scan.AtEnd()) {
      // A ";" outside a group is just a separator and adds no end entry.
      if (value[scan.pos] == ';' && in_group) {
        Address end;
        end.group_end = true;
        list.push_back(end);
        in_group = false;
      }
      ++scan.pos;
    }
  }
  // A group left open at the end of the value is closed here, so the reply still gets its end
  // marker.
  if (in_group) {
    Address end;
    end.group_end = true;
    list.push_back(end);
  }
  return list;
}

std::string NString(const std::string& text) { return ImapNString(text); }

// The Date field without its weekday, as clients of this server have
// always received it.
std::string DateValue(const std::string& value) {
  // "Wed, 17 Jul 1996 02:23:25 -0700" becomes "17 Jul 1996 02:23:25 -0700"; a value without a
  // comma is passed on whole.
  const std::size_t comma = value.find(',');
  if (comma == std::string::npos) return value;
  return std::string(Trim(std::string_view(value).substr(comma + 1)));
}

}  // namespace

std::string AddressList(std::string_view value) {
  const std::vector<Address> list = ParseAddresses(value);
  if (list.empty()) return "NIL";
  std::string out = "(";
  for (const Address& a : list) {
    if (a.group_start) {
      // In the protocol a NIL host marks group syntax: with a mailbox it opens the group, with a
      // NIL mailbox it closes it.
      out += "(NIL NIL " + ImapString(a.name) + " NIL)";
    } else if (a.group_end) {
      out += "(NIL NIL NIL NIL)";
    } else {
      // Mailbox and host use ImapString, not NString: an empty host must be an empty string, since
      // NIL would make the address look like a group marker. The second place, the source route,
      // is NIL because SplitAddress drops routes.
      out += "(" + NString(a.name) + " NIL " + ImapString(a.mailbox) + " " + ImapString(a.host) + ")";
    }
  }
  return out + ")";
}

namespace {

// Takes the values by copy because the defaults are written into them. A Sender or Reply-To that
// is present but yields no address, such as a lone ",", is also replaced by From.
std::string EnvelopeOf(FieldValues f) {
  // Sender and Reply-To default to From.
  if (f[kSender].empty() || ParseAddresses(f[kSender]).empty()) f[kSender] = f[kFrom];
  if (f[kReplyTo].empty() || ParseAddresses(f[kReplyTo]).empty()) f[kReplyTo] = f[kFrom];
  std::string out = "(";
  out += NString(DateValue(f[kDate])) + " ";
  out += NString(f[kSubject]) + " ";
  for (const Field field : {kFrom, kSender, kReplyTo, kTo, kCc, kBcc}) out += AddressList(f[field]) + " ";
  out += NString(f[kInReplyTo]) + " ";
  out += NString(f[kMessageId]) + ")";
  return out;
}

}  // namespace

// The comparison is exact, so a name in mixed case is not found.
bool IsEnvelopeField(std::string_view lower_name) {
  return std::find(kFieldNames.begin(), kFieldNames.end(), lower_name) != kFieldNames.end();
}

std::string EnvelopeItem(const common::MimeEntity& message) { return "ENVELOPE " + Envelope(message); }

std::string Envelope(const common::MimeEntity& message) { return EnvelopeOf(ReadFields(message)); }

std::string EnvelopeItem(std::string_view header) { return "ENVELOPE " + Envelope(header); }

std::string Envelope(std::string_view header) { return EnvelopeOf(ReadFields(header)); }

}  // namespace orvel::imap4
