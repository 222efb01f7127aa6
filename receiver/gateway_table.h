// The receiver's reading of gateway.dat (the delivery agent's route table):
// lines of up to 1023 characters, comments beginning with LF, a blank or
// "'". A line is a key, ",", and up to three TAB-separated gateways, each a
// host optionally followed by "," or ":" and a port, a "*" after the
// separator marking implicit TLS. The key is compared with the whole
// address when it holds "@", else with the domain, without regard to case;
// one "*" in it stands for any run of characters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::receiver {

// 1 when the key matches the domain (or, for a key with "@", the address).
int GatewayKeyMatches(std::string_view key, std::string_view domain, std::string_view address);

// ReadGatewayTable: 1 when a line matches, with the chosen gateway's host,
// port (`port` keeps the caller's default when the gateway names none) and
// TLS mark. The gateway is chosen by `second` (of the current minute) / 10
// modulo the number of gateways on the line. 0 with an empty host and port
// 25 when no line matches, the file is missing, or the matching line names
// no gateway.
int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain,
                     std::string_view address, std::string& host, int& port, bool& tls,
                     int second);

// The seconds of the current UTC minute.
int CurrentSecond();

}  // namespace orvel::receiver
