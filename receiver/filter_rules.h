// The rule lists of the content filter: virus.dat and mail.dat, in the
// program folder and in a recipient's mailbox folder.
//
// Lines are read in pieces of up to 255 characters. A line is a key, ":"
// and a value; the key is compared exactly (case matters), the value is
// everything after the colon as it stands. A value beginning "##" is taken
// from its second character on, literally; otherwise "#blank" (any case)
// stands for the empty value (the header is absent or blank). Lines without
// ":" and unknown keys are ignored.
//
//   Virus:<name>            starts a rule (every field emptied)
//   Received: Subject: From: To: Content-Type: Content-Transfer-Encoding:
//   X-Mailer: X-UIDL:       a token for that header (Subject and From
//                           tokens are written as encoded words or plainly)
//   Unique-Header:<name>:<token>   a token for any header of that name
//   Body: / EncBody:        up to five lines of body tokens, ended by
//                           "BodyEnd:" / "EncBodyEnd:" (EncBody lines are
//                           scrambled text without the 0xFF marker)
//   Level:<n>               the action (FilterLevel)
//   Warning:                up to five warning lines, ended by "WarningEnd:"
//   Folder: Tag: Forward: RBL:   quarantine folder, tag, redirect target,
//                           URI blocklist (uri_blocklist.h)
//   Comp:1                  wildcard matching (only with MailFilterUp)
//   VirusEnd:               ends the rule; a rule never ended is dropped
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// The headers a rule can name (Unique-Header names any other).
enum FilterHeader : int {
  kHeaderReceived,
  kHeaderSubject,
  kHeaderFrom,
  kHeaderTo,
  kHeaderContentType,
  kHeaderContentTransferEncoding,
  kHeaderXMailer,
  kHeaderXUidl,
  kHeaderUnique,
  kFilterHeaderCount,
};

// The header name of each attribute but kHeaderUnique ("Received" ...).
std::string_view FilterHeaderName(FilterHeader header);

inline constexpr std::size_t kMaxRuleTokens = 5;  // body tokens, warning lines
inline constexpr std::size_t kRulePiece = 255;    // a line is read in such pieces
inline constexpr std::size_t kMaxRuleName = 79;
inline constexpr std::size_t kMaxRuleShortText = 79;  // body tokens, warnings, tag
inline constexpr std::size_t kMaxUniqueHeaderText = 279;
inline constexpr std::size_t kMaxRuleForward = 279;

// One attribute of a rule: given when its key appeared (also with an empty
// value); matched while a message is examined.
struct RuleAttribute {
  bool given = false;
  std::string token;
  bool matched = false;
};

struct FilterRule {
  std::string name;
  std::array<RuleAttribute, kFilterHeaderCount> headers;
  std::string unique_header;      // the header name of Unique-Header
  std::vector<std::string> body;  // body tokens, matched on consecutive lines
  RuleAttribute rbl;              // the URI blocklist setting
  int level = 0;
  std::array<std::string, kMaxRuleTokens> warnings;
  std::string folder;
  std::string tag;
  std::string forward;
  bool wildcard = false;  // Comp:1

  // The mailbox folder whose list the rule came from; empty for the
  // program folder's lists.
  std::string own_folder;

  // State of one examination (FilterCheck clears it).
  std::size_t body_position = 0;
  bool body_matched = false;
  bool body_impossible = false;  // the From-vs-body test failed for it
  bool rbl_scanning = true;
};

// Reads rule lists piece by piece.
class FilterRuleReader {
 public:
  // `comp_known`: MailFilterUp is set, so the key "Comp" counts.
  explicit FilterRuleReader(bool comp_known) : comp_known_(comp_known) {}

  // One piece as common::LinePieceReader gives it (line end included, when
  // the line ends there). True when it ended a rule, which is appended to
  // `rules`.
  bool Feed(std::string_view piece, std::vector<FilterRule>& rules);

 private:
  enum class Block { kNone, kBody, kEncBody, kWarning };
  void Key(std::string_view key, std::string value, std::vector<FilterRule>& rules, bool& ended);

  bool comp_known_;
  FilterRule current_;
  Block block_ = Block::kNone;
  std::size_t block_lines_ = 0;
};

// Every rule of a text (tests and fuzzing).
std::vector<FilterRule> ReadFilterRulesText(std::string_view text, bool comp_known);

// Reads a rule file, handing the rules on in batches: `batch` is called
// whenever `batch_size` rules have been collected (with `rules` holding
// them), and returns true to stop reading. Rules left over stay in
// `rules`. False when the file cannot be opened.
bool ReadFilterRuleFile(const std::filesystem::path& file, bool comp_known, std::size_t batch_size,
                        std::vector<FilterRule>& rules,
                        const std::function<bool(std::vector<FilterRule>&)>& batch);

// What a rule's Level asks for.
struct FilterLevel {
  bool refuse_client = false;  // add the client address to effect.dat
  int action = 0;              // 0 pass, 1 refuse, 2 warning, 3 tag the Subject,
                               // 4 header line, 5 redirect, 6 redirect and tag,
                               // 7 redirect and header line, above: nothing
  bool quarantine = false;     // keep a quarantine copy
};
FilterLevel DecodeFilterLevel(int level);

}  // namespace orvel::receiver
