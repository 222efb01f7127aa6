/*
 * Builds the names of spool files and recognises them again. A message number becomes a "B" name,
 * to which tags for list pieces, reports and retries and then an extension are added; the other
 * functions strip or search such names. They know the parts by marker letters and digit counts, so
 * a width changed on the building side must be changed on the reading side too. All of it is work
 * on text, and the disk is not touched.
 */
#include "common/spool/spool_names.h"

#include <algorithm>

namespace orvel::common {

namespace {

// `value` in `width` decimal digits with leading zeros (more digits when
// the value needs them).
std::string ZeroPadded(unsigned long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The largest 32-bit number, 4294967295, has ten digits, so the text is exactly ten long;
// UnitOfRetryFolder relies on that.
std::string MessageNumberText(std::uint32_t number) { return ZeroPadded(number, 10); }

std::string MessageName(std::uint32_t number) { return "B" + MessageNumberText(number); }

// Number 42 and piece 7 give "B0000000042-007".
std::string ListPieceName(std::uint32_t number, std::size_t piece) {
  return MessageName(number) + "-" + ZeroPadded(static_cast<unsigned long>(piece), 3);
}

std::string SpoolFileName(std::string_view base, std::string_view extension) {
  std::string name(base);
  name += extension;
  return name;
}

std::string MessageFileName(std::string_view base) { return SpoolFileName(base, kMessageExtension); }

std::string EnvelopeFileName(std::string_view base) { return SpoolFileName(base, kEnvelopeExtension); }

std::string ClaimFileName(std::string_view base) { return SpoolFileName(base, kClaimExtension); }

std::string SpoolBaseName(std::string_view name_or_path) {
  std::string_view name = name_or_path;
  // The folder goes first, so that a dot in a folder name is not taken for the start of an
  // extension. Just the last extension is dropped: "a.b.rcp" gives "a.b".
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  return std::string(name);
}

std::string WithExtension(std::string_view name_or_path, std::string_view extension) {
  const std::size_t slash = name_or_path.find_last_of('/');
  const std::size_t dot = name_or_path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/q.d/B1" has no extension, and the new one
  // is simply added.
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return SpoolFileName(has_extension ? name_or_path.substr(0, dot) : name_or_path, extension);
}

std::string NameTag(char letter, int index, int width) {
  std::string tag = "-";
  tag += letter;
  if (index < 0) {
    // As printf pads it: the sign counts towards the width.
    tag += '-';
    // Subtracting as unsigned gives the magnitude even for the smallest int, where -index would
    // overflow. Letter 'E', index -5 and width 3 give "-E-05".
    tag += ZeroPadded(0UL - static_cast<unsigned long>(index), width - 1);
    return tag;
  }
  tag += ZeroPadded(static_cast<unsigned long>(index), width);
  return tag;
}

std::string ReportTag(int index) { return NameTag('E', index, 3); }

// Cutting two characters drops the "-E" of the inner tag, so index 7 gives "-EP007".
std::string PostmasterReportTag(int index) { return "-EP" + NameTag('E', index, 3).substr(2); }

bool IsReportName(std::string_view name_or_path) {
  const std::string base = SpoolBaseName(name_or_path);
  // Goes on to later "-E" places when one fails, since a name may hold "-E" by chance.
  // "B0000000042-E001-1" passes, "B0000000042-E01" does not.
  for (std::size_t p = base.find("-E"); p != std::string::npos; p = base.find("-E", p + 1)) {
    std::size_t i = p + 2;
    if (i < base.size() && base[i] == 'P') ++i;
    const std::size_t digits = i;
    while (i < base.size() && IsDigit(base[i])) ++i;
    if (i - digits >= 3 && (i == base.size() || base[i] == '-')) return true;
  }
  return false;
}

// Expects a name without folder and extension, as it strips neither.
bool IsAnswerName(std::string_view base) {
  auto tagged = [](std::string_view name) {
    std::size_t digits = name.size();
    while (digits > 0 && IsDigit(name[digits - 1])) --digits;
    if (name.size() - digits < 3) return false;
    const std::string_view head = name.substr(0, digits);
    return head.ends_with("-E") || head.ends_with("-EP") || head.ends_with("-Y");
  };
  if (tagged(base)) return true;
  // A trailing "-<n>" that made the name free.
  const std::size_t dash = base.find_last_of('-');
  // An empty counter is refused here because all_of is true for an empty range.
  if (dash == std::string_view::npos || dash + 1 == base.size()) return false;
  const std::string_view counter = base.substr(dash + 1);
  return std::all_of(counter.begin(), counter.end(), IsDigit) && tagged(base.substr(0, dash));
}

std::string RetryUnitName(std::string_view message_path, std::string_view suffix, int index) {
  std::string unit = SpoolBaseName(message_path);
  unit += suffix;
  // A name that already holds "-R" keeps its tag, so a repeated retry does not add a second one.
  // The suffix is searched too.
  if (unit.find("-R") == std::string::npos) unit += NameTag('R', index, 4);
  return unit;
}

std::string UnitOfRetryFolder(std::string_view folder_name) {
  for (std::size_t p = folder_name.find("-B"); p != std::string_view::npos;
       p = folder_name.find("-B", p + 1)) {
    const std::string_view rest = folder_name.substr(p + 1);
    // Needs "B" and ten digits; later matches leave even less text, so the search can end.
    // "example.org-B0000000042-R0001" gives "B0000000042-R0001".
    if (rest.size() < 11) break;
    if (std::all_of(rest.begin() + 1, rest.begin() + 11, IsDigit)) return std::string(rest);
  }
  return {};
}

}  // namespace orvel::common
