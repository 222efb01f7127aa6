/*
 * Turns the text of milter.ini into filter specs that own their strings. ReadMilterIni hands the
 * start of each line to ParseMilterLine, which lowers its case, steps over the filter's name and
 * looks up the socket, failure and time-out equates separately, so their order in the line does
 * not matter. Parsing is lenient: an absent equate leaves its fields empty or not given, and the
 * line still defines a filter. EffectiveMs then supplies the default for a time-out that was not
 * given.
 */
#include "receiver/milter_config.h"

#include <cctype>

#include "common/mailtext/line_piece_reader.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

constexpr std::string_view kDefine = "input_mail_filter(";
constexpr std::size_t kMaxLine = 254;
// Where an equate's value ends: the next equate, a closing quote or
// parenthesis, or a blank.
constexpr std::string_view kValueEnd = ",'\"`) \t";

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The value of the equate `key` ("s=", "f=", "t="): the first place where
// the key stands as a word of its own, after the filter's name.
std::string_view EquateValue(std::string_view equates, std::string_view key) {
  // A match inside a longer word is passed over, so "s=" is not found in "flags=". The result runs
  // on to the end of the line and callers cut it; an absent key gives an empty view.
  std::size_t at = 0;
  while ((at = equates.find(key, at)) != std::string_view::npos) {
    if (at == 0 || !IsWordChar(equates[at - 1])) return equates.substr(at + key.size());
    at += key.size();
  }
  return {};
}

std::string_view CutAt(std::string_view text, std::string_view stops) {
  const std::size_t end = text.find_first_of(stops);
  return end == std::string_view::npos ? text : text.substr(0, end);
}

void ParseSocket(std::string_view line, std::string_view value, MilterFilterSpec& spec) {
  value = CutAt(value, kValueEnd);
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return;
  spec.family = std::string(value.substr(0, colon));
  // IPv6 only when the line says so in full.
  if (spec.family == "inet6" && line.find("s=inet6") == std::string_view::npos) {
    spec.family = "inet";
  }
  std::string_view rest = value.substr(colon + 1);
  const std::size_t at = rest.find('@');
  spec.port = std::string(CutAt(rest.substr(0, at), ","));
  if (at == std::string_view::npos) return;
  std::string_view host = rest.substr(at + 1);
  // An address in brackets loses them: "[::1]" becomes "::1".
  if (!host.empty() && host.front() == '[') host.remove_prefix(1);
  spec.host = std::string(CutAt(host, "]"));
}

void ParseTimeouts(std::string_view value, MilterFilterSpec& spec) {
  value = CutAt(value, ",'\"`) \t");
  while (!value.empty()) {
    const std::size_t semicolon = value.find(';');
    const std::string_view entry = value.substr(0, semicolon);
    value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
    if (entry.size() < 2 || entry[1] != ':') continue;
    const std::string_view text = entry.substr(2);
    int slot = -1;
    MilterTimeout* target = nullptr;
    switch (entry[0]) {
      case 'c':
        slot = 0;
        target = &spec.connect;
        break;
      case 's':
        slot = 1;
        target = &spec.send;
        break;
      case 'r':
        slot = 2;
        target = &spec.read;
        break;
      case 'e':
        slot = 3;
        target = &spec.end_of_message;
        break;
      default:
        break;
    }
    if (target == nullptr) continue;
    // The text is kept even when it does not parse; the default then applies. "c:10s;e:5m" sets
    // connect to 10000 ms and end_of_message to 300000 ms.
    spec.timeout_text[slot] = std::string(text);
    long long ms = 0;
    if (ParseMilterTimeout(text, ms)) {
      target->given = true;
      target->ms = ms;
    }
  }
}

}  // namespace

char MilterFilterSpec::FailMode() const {
  if (fail_flag.empty()) return 0;
  // Only lower case is compared, which relies on ParseMilterLine having lowered the line.
  return fail_flag[0] == 'r' || fail_flag[0] == 't' ? fail_flag[0] : 0;
}

bool ParseMilterTimeout(std::string_view text, long long& ms) {
  std::size_t i = 0;
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
    // From nine significant digits on, further ones are consumed but dropped, so the
    // multiplication below cannot overflow: 1234567890 counts as 123456789.
    if (value < 100000000) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  const bool minutes = i < text.size() && (text[i] == 'm' || text[i] == 'M');
  ms = value * (minutes ? 60000 : 1000);
  return true;
}

bool ParseMilterLine(std::string_view raw, MilterFilterSpec& spec) {
  const std::string lowered = platform::LowerCopy(raw.substr(0, kMaxLine));
  std::string_view line = lowered;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.starts_with(kDefine)) return false;
  spec = MilterFilterSpec{};
  // The equates follow the filter's name.
  std::string_view equates = line.substr(kDefine.size());
  // Skipping to the first comma keeps the filter's name from being searched for equates.
  const std::size_t comma = equates.find(',');
  equates = comma == std::string_view::npos ? std::string_view() : equates.substr(comma + 1);

  ParseSocket(line, EquateValue(equates, "s="), spec);
  spec.fail_flag = std::string(CutAt(EquateValue(equates, "f="), kValueEnd));
  ParseTimeouts(EquateValue(equates, "t="), spec);
  return true;
}

std::vector<MilterFilterSpec> ReadMilterIni(const std::filesystem::path& path) {
  std::vector<MilterFilterSpec> filters;
  common::LinePieceReader reader(path);
  if (!reader.is_open()) return filters;
  std::string piece;
  bool line_start = true;
  while (reader.Next(kMaxLine, piece)) {
    // Only the first piece of a long line is the line; the rest is cut.
    const bool starts = line_start;
    // A piece without LF means the next piece continues the same line and must not be parsed as a
    // new one.
    line_start = !piece.empty() && piece.back() == '\n';
    if (!starts) continue;
    MilterFilterSpec spec;
    if (ParseMilterLine(common::StripLineEnd(piece), spec)) filters.push_back(std::move(spec));
  }
  return filters;
}

long long EffectiveMs(const MilterTimeout& timeout, long long default_ms) {
  // A written zero counts as given, so it means no limit rather than the default.
  return timeout.given ? timeout.ms : default_ms;
}

}  // namespace orvel::receiver
