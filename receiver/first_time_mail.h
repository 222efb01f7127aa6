// The first-time-mail check (FTM): a short-lived store of recent mails, the
// spool's maildb folder, in which a new mail that repeats a stored one is
// found: the same recipients, and a body that agrees, byte for byte over
// the first FTMLength bytes of each line, to at least FTMMargin per cent.
// Every mail checked is stored (a matched entry is replaced by the new
// mail), so the next repeat within FTMExpire days is caught.
//
// An entry is the pair "B%010lu.MSG" / "B%010lu.RCP" named like the
// received temp files; its age is its creation time (the birth time of the
// ".MSG" file, or its modification time where the file system keeps no
// birth time). Entries are written under a temporary name and renamed, so
// a check running at the same time never compares half an entry. A mail is
// never compared with its own entry (a message whose end of data checks it
// more than once is not its own repeat).
//
// passftm.dat (program folder): client address patterns exempt from the
// check. Matches are logged in "<spool>/maildblog/<yymmdd>.log" (with
// Clustering in a sub-folder per computer) when that folder exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::receiver {

inline constexpr std::uint64_t kFileTimeDay = 864000000000ULL;  // 100 ns units
inline constexpr std::size_t kMaxFtmLength = 1024;

struct MailDb {
  std::filesystem::path folder;        // maildb
  std::filesystem::path log_folder;    // maildblog (its per-computer folder)
  std::uint32_t expire_days = 10;      // FTMExpire
  std::uint32_t length = 16;           // FTMLength
  std::uint32_t margin = 95;           // FTMMargin
  std::uint32_t tag = 0;               // receive-log tag of the traces
  std::function<std::uint64_t()> now;  // the time as a file time (UTC)
};

// The store of the running receiver (settings, spool, the real clock).
MailDb ReceiverMailDb();

// CountSameBytes: positions below n at which a and b hold equal bytes;
// past the end of a text its bytes count as zero.
std::size_t CountSameBytes(std::string_view a, std::string_view b, std::size_t n);

// RCPCheck: 1 when the recipient lines of two envelopes agree (without
// regard to case) as far as the shorter list goes.
int RCPCheck(const MailDb& db, const std::filesystem::path& a, const std::filesystem::path& b);

// BodyCheck: 1 when the bodies (after the first empty line) of two
// messages agree to at least the margin over their common lines.
int BodyCheck(const MailDb& db, const std::filesystem::path& a, const std::filesystem::path& b);

// FirstTimeMail on a store: 1 when a stored mail is like `message` (and its
// envelope, the same path with ".RCP"); stores the mail either way.
int FirstTimeMailIn(const MailDb& db, const std::filesystem::path& message);

// WriteMailDbLog: "[<time>] [IN=<message>] / [maildb=<entry>] mach!!".
void WriteMailDbLog(const MailDb& db, const std::filesystem::path& message,
                    const std::filesystem::path& entry);

}  // namespace orvel::receiver
