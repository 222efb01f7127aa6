// What one log line counts: whether it counts at all, and the keys it gives
// to the from-list (senders, users, client addresses or host names, time
// slots) and to the to-list (recipients), for each log type and counting
// mode.
//
// Lines are read as the services write them:
// - acceptlog: a connect line "[stamp], (host), [addr]:port[ SSL], Client
//   accept now." counts per time slot; a session line "[stamp], (host),
//   host[addr], sender,<Bnnnnnnnnnn>,word" (word ok, abort or connection
//   timeout) counts its sender, or the user of "AUTH-mech:user [result]",
//   or the client host name. A session refused by the reverse-DNS or the
//   blocklist check has no sender and counts without one.
// - pop3log and imap4log: only logins count (" USER ", " APOP ", " LOGIN ",
//   "AUTHENTICATE ", in any case, as clients send them).
// - inlog, outlog, outlocallog, faillog: senders to the from-list,
//   recipients to the to-list (faillog only its one recipient).
// The time slot of a line comes from its bracketed time stamp, so that a
// client address holding ":" (IPv6) never stands in for the time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logreport/log_types.h"

namespace orvel::logreport {

// Log lines are taken up to this many characters (the rest of a longer
// line is dropped, never read as a line of its own).
inline constexpr std::size_t kLogLineLimit = 1023;

struct LineCount {
  bool counted = false;
  std::vector<std::string> from;
  std::vector<std::string> to;
};

LineCount CountLogLine(int type, CountMode mode, std::string_view line);

// The ten-minute slot key of the line's first bracketed time stamp
// "[dd/Mon/yyyy:hh:mm:ss]": the hour, a blank, the tens digit of the minute
// and "0" ("10 20" for 10:23:45). False when the line holds no stamp.
bool TimeSlotOfLine(std::string_view line, std::string& key);

}  // namespace orvel::logreport
