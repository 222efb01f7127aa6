// XOAUTH2 logins: the verifier table oauth2.dat of the program folder, and
// the outside verifier program that judges a token (the client's answer is
// taken apart in common/accounts/sasl.h). Shared by the services; each passes its
// own key word ("smtp", "pop3", "imap").
//
// oauth2.dat lines: a key, separators (tabs, blanks, "="), the match word
// (in double quotes, or up to the next separator), separators (also double
// quotes), then the verifier's command line. The first line whose key,
// lower-cased, holds the service's word or begins with "*" is used. In the
// command line "%%" stands for "%" and "%s" is dropped: the token reaches
// the verifier on its standard input (followed by CR LF), never on its
// command line. The verifier is started with an argument vector (never a
// shell) and is killed when it passes its time limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::string_view kOAuth2File = "oauth2.dat";
// The most of a verifier's answer (and of a table line) that is read.
inline constexpr std::size_t kOAuth2AnswerLimit = 4095;

// One usable line of the table.
struct OAuth2Verifier {
  std::string match_word;
  std::string command_line;  // "%%" read as "%", "%s" dropped
};

// Parses one table line for the service word; false when the line does not
// apply or has no match word or command.
bool ParseOAuth2Line(std::string_view line, std::string_view service_word, OAuth2Verifier& out);

// The first usable line of a table file: 1 found, 0 none (or no file).
int FindOAuth2Verifier(const std::filesystem::path& file, std::string_view service_word, OAuth2Verifier& out);

// True when the verifier's answer is accepted: a JSON object (it begins
// with "{") without the member name "error" in double quotes, that holds
// the match word and the claimed user's address each as a string value.
bool OAuth2AnswerAccepts(std::string_view answer, std::string_view match_word, std::string_view user);

// What one verifier run gave.
struct OAuth2Outcome {
  bool ran = false;       // the verifier was started and ended in time
  bool accepted = false;  // its answer accepts the token for the user
  std::string pattern;    // mOAuth2Addr: "*\"<match word>\"*"
  std::string answer;     // mAns: the answer, lower-cased, at most 4095 bytes
};

// Runs the verifier of the program folder's oauth2.dat for `token`, which
// must be accepted for `user`.
OAuth2Outcome RunOAuth2Verifier(const std::filesystem::path& program_folder, std::string_view service_word,
                                std::string_view token, std::string_view user, int time_limit_ms);

}  // namespace orvel::common
