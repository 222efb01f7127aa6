/*
 * Picks one source of request text by how the run was started and parses it into the request
 * record. ReadRequest first settles command-line mode, since that decides which environment values
 * are kept, and then parses the joined arguments, a POST body or a GET query. The mode is looked
 * at last, because it is known only once the fields are set. Environment and body are reached only
 * through the functions of RequestSource.
 */
#include "usercgi/request_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/text/ascii_case.h"
#include "platform/text/decimal_text.h"
#include "usercgi/form_field.h"
#include "usercgi/multipart_body.h"

namespace orvel::usercgi {
namespace {

constexpr std::string_view kDefaultRequest = "mode=OS";
constexpr std::string_view kAdminSet = "/admman/";

// The size counts a terminator, so 96 keeps at most 95 bytes. It must be at least 1, or size - 1
// wraps around.
std::string Cut(std::string value, std::size_t size) {
  if (value.size() >= size) value.resize(size - 1);
  return value;
}

// The body: up to `length` bytes, fewer when the input ends first.
std::string ReadBody(const RequestSource& source, std::size_t length) {
  std::string body(length, '\0');
  std::size_t got = 0;
  // One read may return only part of the body, so reading goes on until the length is reached or
  // the input ends.
  while (got < length && source.read) {
    const std::size_t n = source.read(body.data() + got, length - got);
    if (n == 0) break;
    got += n;
  }
  body.resize(got);
  return body;
}

}  // namespace

RequestSource ProcessRequestSource(int argc, char** argv) {
  RequestSource source;
  for (int i = 1; i < argc; ++i) source.args.emplace_back(argv[i]);
  source.getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  source.read = [](char* buffer, std::size_t size) -> std::size_t {
    // A read interrupted by a signal is tried again; any other error returns 0 and so looks like
    // the end of the body.
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  };
  return source;
}

RequestResult ReadRequest(Request& request, const RequestSource& source) {
  RequestResult result;
  auto env = [&](const char* name) { return source.getenv ? source.getenv(name) : std::nullopt; };
  const std::optional<std::string> method = env("REQUEST_METHOD");
  const std::optional<std::string> gateway = env("GATEWAY_INTERFACE");

  request.raw = kDefaultRequest;
  if (!source.args.empty() && !method && !gateway) {
    request.command_line = true;
    request.post = true;
    request.raw.clear();
    // The arguments "mode=OS" and "id=a" become "mode=OS&id=a&", the shape of a query string.
    for (const std::string& arg : source.args) {
      request.raw += arg;
      request.raw += '&';
    }
    if (request.raw.size() > kMaxRequestText) request.raw.resize(kMaxRequestText);
  }

  RequestEnvironment& e = request.env;
  auto keep = [&](const char* name, std::string& into, std::size_t size) {
    if (auto value = env(name)) into = Cut(*value, size);
  };
  keep("SCRIPT_NAME", e.script_name, 96);
  keep("SERVER_PORT_SECURE", e.server_port_secure, 16);
  keep("HTTP_REFERER", e.http_referer, 256);
  keep("SERVER_NAME", e.server_name, 80);
  keep("SERVER_PORT", e.server_port, 96);
  keep("PATH_INFO", e.path_info, 80);
  keep("REMOTE_ADDR", e.remote_addr, 96);
  if (!request.command_line) {
    if (auto user = env("REMOTE_USER")) e.remote_user = *user;
  }
  if (gateway) e.gateway_interface = *gateway;
  // Set after the environment values are kept, so that it replaces any PATH_INFO found there.
  if (request.command_line) e.path_info = kAdminSet;

  if (!method) {
    if (request.command_line) SetFormFields(request, request.raw);
    return result;
  }

  if (platform::EqualNoCase(*method, "POST")) {
    request.post = true;
    std::int64_t length = 0;
    if (auto text = env("CONTENT_LENGTH")) length = platform::LeadingInt64(*text);
    if (length < 0) length = 0;
    // Checked before ReadBody, which allocates the whole announced length at once. A length of
    // exactly 8388608 bytes still passes.
    if (length > kMaxRequestBody) {
      request.raw.clear();
      result.body_too_large = true;
      result.header_due = true;
      return result;
    }
    const std::optional<std::string> type = env("CONTENT_TYPE");
    if (!type) {
      request.raw.clear();
      return result;
    }
    request.raw = ReadBody(source, static_cast<std::size_t>(length));
    if (platform::StartsWithNoCase(*type, "multipart/form-data")) {
      request.boundary = BoundaryOf(*type);
      ParseMultipartBody(request);
    } else if (platform::EqualNoCase(*type, "application/x-www-form-urlencoded")) {
      SetFormFields(request, request.raw);
    }
  } else if (platform::EqualNoCase(*method, "GET")) {
    request.post = false;
    if (auto query = env("QUERY_STRING")) {
      // An empty query leaves the default request in raw, and that is parsed instead. Without
      // QUERY_STRING no field is set, so the mode stays empty.
      if (!query->empty()) request.raw = Cut(*query, kMaxRequestText);
      SetFormFields(request, request.raw);
    }
  }

  const std::string& mode = request.text(Field::mode);
  result.header_due = mode != "UF" && mode != "UFEXPRT";
  return result;
}

}  // namespace orvel::usercgi
