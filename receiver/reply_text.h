// Replies that several steps of the receiver give alike.
#pragma once

#include <string_view>

namespace orvel::receiver {

// A fault of this machine, not of the client: it tries again later.
inline constexpr std::string_view kLocalErrorReply =
    "451 4.3.0 Requested action aborted: local error in processing.\r\n";
// A work file of the transaction could not be written.
inline constexpr std::string_view kDiskFullReply = "450 4.3.1 Sorry. disk space not enough.\r\n";
// The end of data took the message (queued, or dropped on purpose).
inline constexpr std::string_view kMessageReceivedReply = "250 2.0.0 Message received ok.\r\n";

}  // namespace orvel::receiver
