// LockoutList: keeping clients out. A hidden list names addresses of this
// machine on which connections are dropped without a word; a reject list
// names client addresses that are turned away (for a time when the entry
// has a time stamp, never when it says "true"). Failure counters append to
// the reject list: connections per client address (iplock folder of the
// spool) and failed logins per client address across all accounts (the
// spool's authlock folder), of which each account's folder keeps its own
// share.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::common {

// kWeb: the web manager's sign-ins (its system, operation and own
// passwords).
enum class LockoutService { kSmtp, kPop3, kImap, kWeb };

// The limits as a server's settings give them (a server's settings record
// derives from this, so the settings rows fill it).
struct LockoutSettings {
  std::uint32_t auth_lock_out = 0;        // AuthLockOut: failures (0: off)
  std::uint32_t auth_lock_out_time = 0;   // AuthLockOutTime: minutes (0: for ever)
  std::uint32_t ip_lock_out = 0;          // IPLockOut: connections (0: off)
  std::uint32_t ip_lock_out_time = 0;     // IPLockOutTime: seconds (0: for ever)
  std::uint32_t ip_lock_out_sp_time = 0;  // IPLockOutSPTime: seconds
};

struct LockoutConfig : LockoutSettings {
  std::string extension = "smtp";     // counter files: "smtp", "pop3" or "imap"
  std::filesystem::path spool_root;   // holds the iplock and authlock folders
  std::filesystem::path hidden_list;  // hiddensmtpip.dat in the program folder
  std::filesystem::path reject_list;  // rejectsmtpip.dat in the program folder
  const std::atomic<bool>* stop = nullptr;
  std::function<void(std::string_view)> debug;
};

// The files of one service: counter extension and the two lists in the
// program folder (hiddensmtpip.dat / rejectsmtpip.dat, hiddenpopip.dat /
// rejectpopip.dat, hiddenimapip.dat / rejectimapip.dat, hiddenwebip.dat /
// rejectwebip.dat). The limits are
// the server's settings: `static_cast<LockoutSettings&>(config) = settings`.
LockoutConfig LockoutConfigFor(LockoutService service, const std::filesystem::path& program_folder,
                               const std::filesystem::path& spool_root);

// The connection counters' folder: "<spool>/iplock/".
std::filesystem::path IpLockFolder(const LockoutConfig& config);

// Counts one more event for the client address (count 1), or clears what
// the counter folder counted (count 0). The iplock folder counts
// connections against IPLockOut. Any other folder is an account's: a
// failed login counts for the address across all accounts (the spool's
// authlock folder) against AuthLockOut, and in the account's folder as that
// account's share; a successful login (count 0) takes only the account's
// own share off the address's count, so a login at one account never
// clears the guesses at others. A folder that does not exist (an unknown
// account's mailbox) adds to the address's count alone. When a count
// reaches its limit the address is appended to the reject list once and
// the counter starts again. A limit of 0 turns the counter off. Safe to
// call from many threads and processes at once.
void CountLockout(const LockoutConfig& config, std::string_view client_address,
                  const std::filesystem::path& counter_folder, int count);

// Mode 0: 1 when the local address is on the hidden list. Mode 1: 1 when
// the client address is rejected for logins (entries without "iplock",
// AuthLockOutTime). Mode 2: 1 when it is rejected for connections (all
// entries, IPLockOutTime). The first matching line decides; "true" exempts.
int HiddenMyIP(const LockoutConfig& config, std::string_view address, int mode);

}  // namespace orvel::common
