// ReadRequest: turns one run's input into the request record: the
// environment values of the web server, the request text from the query
// string, the body (form-encoded or multipart) or, outside a web server,
// the command-line arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usercgi/request.h"

namespace orvel::usercgi {

// The largest body a request may carry; a longer one is answered with 413
// and not read.
inline constexpr std::int64_t kMaxRequestBody = std::int64_t{8} * 1024 * 1024;
// The request text of a query or of the joined arguments.
inline constexpr std::size_t kMaxRequestText = 1000000;

// Where a run's input comes from (the process's own in the program; tables
// of values in tests).
struct RequestSource {
  std::vector<std::string> args;  // the arguments after the program name
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Reads up to `size` bytes of the body; 0 at its end.
  std::function<std::size_t(char* buffer, std::size_t size)> read;
};

// The process's own environment and standard input.
RequestSource ProcessRequestSource(int argc, char** argv);

struct RequestResult {
  // The response needs its header lines (a web request that got as far as
  // its method, except the modes that send files with their own headers).
  bool header_due = false;
  // The body announced more than kMaxRequestBody bytes: nothing was read.
  bool body_too_large = false;
};

// Fills the request's environment values, flags, fields and upload slot.
// Command-line mode only when arguments are given and neither
// GATEWAY_INTERFACE nor REQUEST_METHOD is set: a web server that passes a
// query without "=" as arguments (the old search-query convention) gets a
// web request like any other.
RequestResult ReadRequest(Request& request, const RequestSource& source);

}  // namespace orvel::usercgi
