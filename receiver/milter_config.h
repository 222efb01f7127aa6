// milter.ini: the filters the receiver consults, one line each in the
// notation of INPUT_MAIL_FILTER definitions:
//   INPUT_MAIL_FILTER(`name', `S=inet:8891@127.0.0.1, F=T, T=C:10s;S:10s;R:10s;E:5m')
// Lines are taken in lower case, at most 254 bytes each; only lines that
// begin with "input_mail_filter(" count, in file order.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// A time-out of the T= equate, in milliseconds.
struct MilterTimeout {
  bool given = false;  // written in the line
  long long ms = 0;    // 0: no time-out
};

struct MilterFilterSpec {
  std::string family;  // "inet" or "inet6" (others are not reachable)
  std::string port;
  std::string host;
  std::string fail_flag;                    // the F= value as written ("r", "t", other, or empty)
  std::array<std::string, 4> timeout_text;  // C:, S:, R:, E: as written
  MilterTimeout connect;                    // C: connecting
  MilterTimeout send;                       // S: each send
  MilterTimeout read;                       // R: each reply
  MilterTimeout end_of_message;             // E: the reply to the end of the message

  // The failure flag's first letter: 'r' refuse, 't' tempfail, 0 other.
  [[nodiscard]] char FailMode() const;
};

// "10" and "10s" are seconds, "2m" minutes; anything after the unit is
// ignored. False for text that starts with no digit.
bool ParseMilterTimeout(std::string_view text, long long& ms);

// One line (any case); false when it defines no filter.
bool ParseMilterLine(std::string_view line, MilterFilterSpec& spec);

// Every filter of the file, in order; none when the file is missing.
std::vector<MilterFilterSpec> ReadMilterIni(const std::filesystem::path& path);

// The time-outs that apply when the line names none: those of the
// notation (connect 5 minutes, send and read 10 seconds, end of message 5
// minutes).
inline constexpr long long kDefaultConnectMs = 5LL * 60 * 1000;
inline constexpr long long kDefaultSendMs = 10LL * 1000;
inline constexpr long long kDefaultReadMs = 10LL * 1000;
inline constexpr long long kDefaultEndOfMessageMs = 5LL * 60 * 1000;

// The time-out in force: the one written, or the default.
long long EffectiveMs(const MilterTimeout& timeout, long long default_ms);

}  // namespace orvel::receiver
