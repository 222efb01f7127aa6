// The marks of the page templates: for each mark the text searched for in
// a template line, its place in the search order (the first mark of the
// table found in a line decides), and the rule that gives its value. The
// table is data; EvaluateMark applies the rules.
//
// Every value taken from the request, the settings or stored files is
// HTML-escaped; the program's own words are converted to the page's
// encoding; a stored password never becomes a value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usercgi/cgi_context.h"
#include "usercgi/request.h"
#include "usercgi/template_format.h"

namespace orvel::usercgi {

enum class MarkRule : std::uint8_t {
  kText,                 // the field's text
  kStoredPassword,       // always empty
  kInt,                  // the field as a 32-bit number
  kLimit,                // a field limit (number: 0 account, 1 password, 2 full name, 3 home)
  kInt64,                // the field as a 64-bit number
  kPair,                 // a field limit (number), then the field's text
  kCheck,                // "CHECKED" when the field is on
  kRadio,                // "CHECKED" when the field equals the number
  kInboxType,            // inboxtype0 checked for 1, inboxtype1 for 0
  kManager,              // the account-source radio buttons 0 and 1
  kWord,                 // the on word or the off word
  kSmtpAuthOnlyWord,     // the SMTP security level's word
  kReturnFromWord,       // the reply sender's word
  kSelectEqual,          // "SELECTED" when the field equals option text `number`
  kSelectContains,       // "SELECTED" when the template line holds the field's text
  kMessage,              // a message chosen by a result (number: which)
  kForward,              // the forwarding address, or the word for none
  kServiceUrl,           // the URL of this program
  kTableMode,            // the mode from its second letter on
  kError,                // the input check's message
  kTableData,            // the data file's text
  kManagerLdap,          // replacing: the directory's account-source radio button
  kDomBdn,               // replacing: the domain's base DN input
  kSmtpAuthModeOptions,  // replacing: the option lines of the SMTP AUTH modes
  kList,                 // a list builder (number: which)
  kStatusState,          // a service's state in words
  kStatusPost,           // the state a page posts to change it
  kStatusButton,         // the button's label
};

// List builders by number.
enum class ListMark : std::uint8_t {
  kIdLists,
  kIdDump,
  kMlMembers,
  kMlLists,
  kDomLists,
  kAliasesLists,
  kLogList,
  kVersion,
  kVersionSmtp,
};

struct MarkEntry {
  std::string_view text;
  MarkRule rule;
  Field field;  // the request field the rule reads (where it reads one)
  std::int16_t number;
  std::string_view on_word = {};  // kWord (UTF-8)
  std::string_view off_word = {};
};

// The table in search order.
std::span<const MarkEntry> MarkTable();

// The first mark of the table that `piece` holds (a plain, case-sensitive
// substring test), skipping the two marks whose settings are off: the
// directory's account-source button while the start-up LDAP is off, the
// base-DN input unless the start-up and the current LDAP are both on.
// Null when the piece holds none.
const MarkEntry* FindMark(const CgiContext& ctx, std::string_view piece);

struct MarkOutcome {
  enum class Kind { kFormat, kReplace, kList } kind = Kind::kFormat;
  std::vector<FormatArg> args;  // kFormat: the values for the piece
  std::string replacement;      // kReplace: the text printed instead of the piece
  ListMark list = ListMark::kIdLists;
};

MarkOutcome EvaluateMark(const CgiContext& ctx, const MarkEntry& mark, std::string_view piece);

// The ten forwarding fields hold an address.
bool HasForwardAddress(const Request& request);

// The absolute URL of this program: scheme, host (cut at its first "/"),
// ":" and the port unless it is "80", then the URL path; at most 255 bytes.
std::string ServiceUrl(const CgiContext& ctx);

}  // namespace orvel::usercgi
