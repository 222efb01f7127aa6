// The receiver's look-up in the route table gateway.dat (the format is
// common/spool/gateway_table.h): lines of up to 1023 characters, and port 25
// when no line matches.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/spool/gateway_table.h"

namespace orvel::receiver {

using common::CurrentSecond;
using common::GatewayKeyMatches;

// ReadGatewayTable: 1 when a line matches, with the chosen gateway's host,
// port (`port` keeps the caller's default when the gateway names none) and
// TLS mark. 0 with an empty host and port 25 when no line matches, the file
// is missing, or the matching line names no gateway.
int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain, std::string_view address,
                     std::string& host, int& port, bool& tls, int second);

}  // namespace orvel::receiver
