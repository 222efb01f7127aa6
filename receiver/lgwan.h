// LGWAN address conversion: with LGWAN set, the envelope's sender and
// recipients are rewritten to their alias targets where the aliases' route
// texts say so ("<digit>,<client or gateway pattern>"), and, with
// LGWANCHGHEADER, the same addresses in the From, To and Cc fields of the
// message header.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::receiver {

struct ClientContext;

struct LgwanConfig {
  bool lgwan = false;                                // LGWAN
  bool change_header = true;                         // LGWANCHGHEADER
  const common::MailboxSettings* mailbox = nullptr;  // the local domains
  std::filesystem::path gateway_file;                // gateway.dat
  int second = 0;                                    // picks among a line's gateways
};

// The work files of one message.
struct LgwanFiles {
  std::filesystem::path rcp;  // the envelope ("B%010lu.RCP")
  std::filesystem::path msg;  // the message ("B%010lu.MSG")
  std::filesystem::path rcl;  // the rewritten envelope ("B%010lu.RCL")
  std::filesystem::path msl;  // the rewritten message ("B%010lu.MSL")
};

// One header rewrite: in the fields named (lower case, with their colon)
// the old address becomes the new one.
struct HeaderRewrite {
  std::vector<std::string> fields;
  std::string old_address;
  std::string new_address;
};

// Replaces the first occurrence of `old_address` (any case) in `line` that
// stands as a whole address, that is not inside a longer address or name,
// by `new_address`. False when there is none.
bool ReplaceWholeAddress(std::string& line, std::string_view old_address, std::string_view new_address);

// RewriteHeaderAddresses: applies the rewrites to the header of the message
// file (a field and its continuation lines; the body is copied unchanged)
// through `msl`, which then replaces the message. False when the files
// could not be read or written (the message is then left as it was).
bool RewriteHeaderAddresses(const LgwanFiles& files, const std::vector<HeaderRewrite>& rewrites);

// ConvertLgwanAddresses on the files of one message; `client_address` is
// matched against "0," routes. Does nothing without LGWAN.
void ConvertLgwanAddresses(const LgwanConfig& config, const LgwanFiles& files,
                           std::string_view client_address);

// The session's form, with the receiver's settings and work files.
void ConvertLgwanAddresses(ClientContext& ctx);

}  // namespace orvel::receiver
