// Route choice for a remote recipient: where the SMTP client connects.
// In order of precedence: an entry of gateway.dat, the fixed gateway
// SendGateway, a fresh MX cache entry, the domain's own address (odd
// tries), the MX hosts the name servers give; with MailForward2 the fixed
// gateway comes last instead of first.
//
// MX queries run in parallel: each has its own sockets, so a domain whose
// name servers never answer holds up no other domain's delivery.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delivery/gateway_credential.h"
#include "platform/dns/dns_mx.h"

namespace orvel::delivery {

// Route kinds (GetSMTPServer's result).
inline constexpr int kRouteNone = 0;
inline constexpr int kRouteDirect = 1;   // the domain's own address
inline constexpr int kRouteMx = 2;       // an MX host from the DNS
inline constexpr int kRouteGateway = 3;  // a gateway or a cached MX host

// At most this many MX records are taken from an answer.
inline constexpr std::size_t kMaxMxRecords = 20;

struct RouteResult {
  std::string server;
  int port = 25;
  int tls = 0;         // TLS from the first byte (a gateway marked "*")
  int found = 0;       // a route was chosen, or the DNS step was run
  int final_flag = 0;  // a route was chosen, or the domain is illegal
  GatewayCredentials credentials;
};

// GetSMTPServer: chooses the route for `domain` (recipient `address`) of
// the message `message_path`, whose retry record gives the try number and
// whose base name tags the trace lines. `name_servers` is the NameServer
// text (empty: the servers of /etc/resolv.conf).
int GetSMTPServer(const std::string& name_servers, std::string_view domain, std::string_view address,
                  std::string_view message_path, RouteResult& route);

// ReadGatewayTable: 1 when a line of the program folder's gateway.dat
// matches (server, port, TLS flag and credentials from its chosen gateway;
// `port` is the default for a gateway without one), else 0 with an empty
// server and the port PortNo.
int ReadGatewayTable(std::string_view domain, std::string_view address, std::string& server, int& port,
                     int& tls, GatewayCredentials& credentials);

// The name servers of a NameServer text: split at blanks, at most three.
std::vector<std::string> SplitNameServers(std::string_view text);

// queryMXRecode: asks each name server in turn until one answer yields MX
// records (at most kMaxMxRecords). 1 unless the answer of the last server
// asked could not be read. `servers` empty: the servers of
// /etc/resolv.conf.
int queryMXRecode(std::string_view tag, std::string_view domain, std::vector<platform::MxRecord>& records,
                  const std::vector<std::string>& servers);

// Sorts MX records by preference, lowest first, in place (records of equal
// preference keep an order that follows from the answer's), tracing each
// settled position.
void SortMxRecords(std::string_view tag, std::string_view domain, std::vector<platform::MxRecord>& records);

// GetMTAIP: one of the source addresses configured for the sender's domain
// under "SOFTWARE\ORVEL\ZEB\Domain\MTAIP" (chosen by the clock), or "".
std::string GetMTAIP(std::string_view domain);

}  // namespace orvel::delivery
