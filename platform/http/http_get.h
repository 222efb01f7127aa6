// HTTP GET for the windowed programs' downloads (version lists, filter
// lists), through libcurl. One request per call: redirects are not
// followed here, so the caller decides whether to follow one; the proxy
// settings of the environment (http_proxy, no_proxy) apply.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::platform {

// What a URL text is.
enum class UrlKind { kUnparsable, kOtherScheme, kHttp };
UrlKind ClassifyUrl(std::string_view url);

struct HttpGetOptions {
  std::string user_agent;
  // The most body bytes taken; a longer body ends the transfer with an
  // error (never a cut body).
  std::size_t max_body = 1 << 20;
  long connect_timeout_seconds = 15;
  long timeout_seconds = 120;
  // Called with the bytes received so far after each piece.
  std::function<void(std::size_t)> progress;
  // A name and a password for a server that asks for them (Basic or Digest
  // authentication); with both empty none is offered.
  std::string user;
  std::string password;
};

struct HttpAnswer {
  bool transferred = false;  // false: `error` says why (no answer, time-out, too long)
  long status = 0;
  // The absolute address a redirect's Location names (resolved against the
  // request); empty when the answer has none.
  std::string location;
  std::string body;
  std::string error;
  // The answer's WWW-Authenticate value (its first one); empty when it has
  // none.
  std::string authenticate;
};

// One GET of an http:// address ("Accept: */*", no cache).
HttpAnswer HttpGet(const std::string& url, const HttpGetOptions& options);

// The server of an address as a user reads it: its host, and ":" with the
// port when the address gives one; empty for an address that does not
// parse.
std::string ServerName(std::string_view url);

// True when two addresses name the same scheme, host (in any case) and
// port (a missing port being the scheme's own), so that credentials given
// for one may go to the other.
bool SameServer(std::string_view a, std::string_view b);

// The protection space a WWW-Authenticate value names: the value of the
// first "realm" parameter of its challenges, a quoted string unquoted.
// Empty when it names none. Control characters are left out, so the text
// can be shown as it is.
std::string AuthRealm(std::string_view authenticate);

}  // namespace orvel::platform
