/*
 * Turns rule text into FilterRule records. Feed takes one piece at a time and sends it either into
 * the open block or, split at its first colon, to Key, which stores the value in current_. Only
 * "VirusEnd" moves current_ into the caller's vector, so fields gather over many calls and one
 * reader must see the pieces of a list in order. ReadFilterRuleFile hands finished rules on in
 * batches, while ReadFilterRulesText gathers them all.
 */
#include "receiver/filter_rules.h"

#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

// Indexed by FilterHeader, so the order here must follow the enum.
constexpr std::string_view kHeaderNames[] = {
    "Received", "Subject", "From",          "To", "Content-Type", "Content-Transfer-Encoding",
    "X-Mailer", "X-UIDL",  "Unique-Header",
};

constexpr std::size_t kDecodedTokenSize = 1024;

std::string Cut(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

// "##..." is taken from its second character on; "#blank" is empty.
std::string RuleValue(std::string_view value) {
  // "##blank" gives the text "#blank".
  if (value.starts_with("##")) return std::string(value.substr(1));
  if (platform::EqualNoCase(value, "#blank")) return {};
  return std::string(value);
}

// Subject and From tokens may be written as encoded words. Decoded text in
// ISO-2022-JP keeps only its first run of double-byte text, the part that
// a header decoded the same way holds between its escape sequences.
std::string DecodedToken(const std::string& value) {
  if (value.find("=?") == std::string::npos) return value;
  std::string decoded;
  std::string prefix;
  common::DecodeMimeHeader(decoded, kDecodedTokenSize, value, prefix);
  const std::size_t esc = decoded.find('\x1b');
  if (esc == std::string::npos) return decoded;
  // ESC $ B, ESC ( J ... are three bytes; ESC $ ( D is four.
  std::size_t start = esc + 3;
  // With ESC at 0, "ESC $ B" puts the text at 3 and "ESC $ ( D" puts it at 4.
  if (esc + 2 < decoded.size() && decoded[esc + 1] == '$' && decoded[esc + 2] == '(') ++start;
  // Nothing follows the escape sequence, so the token is empty and stands for an empty value.
  if (start >= decoded.size()) return {};
  const std::size_t next = decoded.find('\x1b', start);
  return decoded.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

int ParseLevel(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  int level = 0;
  // Nine digits at most keep the number within a 32-bit int. Reading stops at the first other
  // character: "12x" is 12, "x" and "-1" are 0.
  for (std::size_t digits = 0; i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < 9;
       ++i, ++digits) {
    level = level * 10 + (value[i] - '0');
  }
  return level;
}

int HeaderOfKey(std::string_view key) {
  for (int h = 0; h < kHeaderUnique; ++h) {
    if (key == kHeaderNames[h]) return h;
  }
  return -1;
}

}  // namespace

std::string_view FilterHeaderName(FilterHeader header) { return kHeaderNames[header]; }

void FilterRuleReader::Key(std::string_view key, std::string value, std::vector<FilterRule>& rules,
                           bool& ended) {
  FilterRule& r = current_;
  if (key == "Virus") {
    // Also drops what a rule that was never ended has left behind.
    r = FilterRule{};
    r.name = Cut(value, kMaxRuleName);
  } else if (const int h = HeaderOfKey(key); h >= 0) {
    // Decoded before it is cut, since an encoded word cut short might not decode.
    if (h == kHeaderSubject || h == kHeaderFrom) value = DecodedToken(value);
    r.headers[h].given = true;
    r.headers[h].token = Cut(value, kRulePiece);
  } else if (key == "Unique-Header") {
    const std::size_t colon = value.find(':');
    r.headers[kHeaderUnique].given = true;
    // Without a colon the whole value is the name and the token is empty.
    r.unique_header = Cut(std::string_view(value).substr(0, colon), kMaxUniqueHeaderText);
    r.headers[kHeaderUnique].token =
        colon == std::string::npos ? std::string()
                                   : Cut(std::string_view(value).substr(colon + 1), kMaxUniqueHeaderText);
  } else if (key == "Body" || key == "EncBody") {
    block_ = key == "Body" ? Block::kBody : Block::kEncBody;
    block_lines_ = 0;
    // A second block replaces the tokens of the first, also when one is Body and the other
    // EncBody.
    r.body.clear();
  } else if (key == "Warning") {
    block_ = Block::kWarning;
    block_lines_ = 0;
    r.warnings = {};
  } else if (key == "Level") {
    r.level = ParseLevel(value);
  } else if (key == "Folder") {
    r.folder = Cut(value, kRulePiece);
  } else if (key == "Tag") {
    r.tag = Cut(value, kMaxRuleShortText);
  } else if (key == "RBL") {
    r.rbl.given = true;
    r.rbl.token = Cut(value, kRulePiece);
  } else if (key == "Forward") {
    r.forward = Cut(value, kMaxRuleForward);
  } else if (key == "Comp") {
    if (comp_known_) r.wildcard = ParseLevel(value) == 1;
  } else if (key == "VirusEnd") {
    // The move leaves current_ in an unspecified state, so it is set afresh before more keys come.
    rules.push_back(std::move(r));
    r = FilterRule{};
    ended = true;
  }
}

bool FilterRuleReader::Feed(std::string_view piece, std::vector<FilterRule>& rules) {
  const std::string_view line = common::StripLineEnd(piece);
  // Inside a block "Level:1" is text and not a key; only the exact end line or the fifth line
  // closes the block.
  if (block_ != Block::kNone) {
    const std::string_view end = block_ == Block::kBody      ? "BodyEnd:"
                                 : block_ == Block::kEncBody ? "EncBodyEnd:"
                                                             : "WarningEnd:";
    if (line == end) {
      block_ = Block::kNone;
      return false;
    }
    if (block_ == Block::kWarning) {
      current_.warnings[block_lines_] = Cut(line, kMaxRuleShortText);
    } else if (block_ == Block::kBody) {
      current_.body.push_back(Cut(line, kMaxRuleShortText));
    } else {
      const std::string plain = common::UnscrambleText(
          std::string(1, static_cast<char>(common::kScrambleMarker)) + std::string(line));
      current_.body.push_back(Cut(plain, kMaxRuleShortText));
    }
    // Five lines end the block by themselves.
    if (++block_lines_ == kMaxRuleTokens) block_ = Block::kNone;
    return false;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  bool ended = false;
  Key(line.substr(0, colon), RuleValue(line.substr(colon + 1)), rules, ended);
  return ended;
}

std::vector<FilterRule> ReadFilterRulesText(std::string_view text, bool comp_known) {
  common::LinePieceReader reader(text);
  FilterRuleReader rules_reader(comp_known);
  std::vector<FilterRule> rules;
  std::string piece;
  while (reader.Next(kRulePiece, piece)) rules_reader.Feed(piece, rules);
  return rules;
}

bool ReadFilterRuleFile(const std::filesystem::path& file, bool comp_known, std::size_t batch_size,
                        std::vector<FilterRule>& rules,
                        const std::function<bool(std::vector<FilterRule>&)>& batch) {
  common::LinePieceReader reader(file);
  if (!reader.is_open()) return false;
  FilterRuleReader rules_reader(comp_known);
  std::string piece;
  while (reader.Next(kRulePiece, piece)) {
    // The vector isn't emptied here: a batch callback that returns false must clear it, or it is
    // called again after each further rule with a growing list.
    if (rules_reader.Feed(piece, rules) && rules.size() >= batch_size && batch(rules)) break;
  }
  return true;
}

FilterLevel DecodeFilterLevel(int level) {
  FilterLevel decoded;
  if (level >= 100) {
    // 311 refuses the client (last digit 1) and leaves 31: action 3 with a quarantine copy. 310
    // leaves 31 too but doesn't refuse. Below 100 there is no client digit: 21 is action 2 with a
    // copy.
    decoded.refuse_client = level % 10 != 0;
    level /= 10;
  }
  decoded.action = level / 10;
  decoded.quarantine = level % 10 == 1;
  return decoded;
}

}  // namespace orvel::receiver
