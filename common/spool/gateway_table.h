// The route table gateway.dat of the program folder, read by the delivery
// agent's route choice and by the receiver's address conversion.
//
// A line whose first character is a blank or "'" is a comment, and so is an
// empty line. Every other line is a key, ",", and up to three gateways
// separated by TAB characters (a fourth and later are ignored); a line
// without "," is a key alone. A line longer than the reader's limit is read
// on as the next line.
//
// The key is compared with the recipient's address when it holds "@", else
// with the recipient's domain, without regard to case; one "*" in it stands
// for any run of characters (later stars are literal).
//
// A gateway: a host (an IPv6 address in brackets), then optionally "|" and
// a mode character (modes 1 to 3 followed by "|" and a credential), then
// optionally a separator ("," or ":", the first one after the host), a port
// and a "*" that asks for TLS from the first byte. A separator that begins
// "://" is none: the gateway then has no port. Mode 0 turns AUTH off for
// the gateway; the credential forms of modes 1 to 3 are
// delivery/gateway_credential.h.
//
// One of a line's gateways is chosen by the time: the seconds of the
// current minute divided by 10, modulo the number of gateways.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::string_view kGatewayTableName = "gateway.dat";
// Line limits of the two readers.
inline constexpr std::size_t kGatewayLineDelivery = 4095;
inline constexpr std::size_t kGatewayLineReceiver = 1023;

// One gateway as written.
struct GatewaySpec {
  std::string host;           // brackets removed
  int port = 0;               // 0: none given (or 0, or not a port number)
  bool implicit_tls = false;  // "*" after the separator
  char mode = '\0';           // '\0' none; '0' no AUTH; '1' to '3' credential forms
  std::string credential;     // as written (modes 1 to 3)
};

// Takes one gateway text apart.
GatewaySpec ParseGateway(std::string_view text);

// 1 when the key matches the domain (or, for a key with "@", the address).
int GatewayKeyMatches(std::string_view key, std::string_view domain, std::string_view address);

// ReadGatewayTable: 1 when a line matches and names a gateway, with the
// chosen gateway in `chosen`; 0 when no line matches, the file cannot be
// read, or the first matching line names no gateway (a key alone ends the
// search without a route). `second` is the second of the current minute
// (CurrentSecond()), `max_line` the reader's line limit.
int ReadGatewayTable(const std::filesystem::path& file, std::string_view domain, std::string_view address,
                     std::size_t max_line, int second, GatewaySpec& chosen);

// The seconds of the current UTC minute.
int CurrentSecond();

}  // namespace orvel::common
