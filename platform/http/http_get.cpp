/*
 * Performs one blocking HTTP GET through libcurl and takes apart the texts around it: addresses
 * and authentication challenges. HttpGet ties libcurl's callbacks to the answer through a Transfer
 * on its stack, so OnHeader and OnBody write straight into the strings it returns. ClassifyUrl,
 * ServerName and SameServer all rest on PartsOf, so an address is read the same way whether it is
 * checked, shown or compared. AuthRealm needs no transfer; it scans a challenge text such as the
 * one OnHeader kept.
 */
#include "platform/http/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

namespace orvel::platform {
namespace {

void GlobalInit() {
  // Global set-up is not thread-safe in every libcurl build; call_once also makes later callers
  // wait until the first has finished it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What libcurl hands back to both callbacks as their user pointer. It owns nothing: the options
// and both strings must outlive curl_easy_perform.
struct Transfer {
  const HttpGetOptions* options;
  std::string* body;
  std::string* authenticate;
  bool too_long = false;
};

// The size test comes first, so that the index of the colon stays inside the line. The colon must
// follow the name directly, so a longer header name with the same beginning does not match.
bool NameIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Keeps the first WWW-Authenticate value of the last answer: a transfer
// that asks with credentials after a first refusal passes several answers
// through here, each beginning with its status line.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A 401 with a challenge followed by a 200 without one thus leaves the value empty, not the
  // refusal's.
  if (line.starts_with("HTTP/")) {
    transfer->authenticate->clear();
  } else if (transfer->authenticate->empty() && NameIs(line, "WWW-Authenticate")) {
    line.remove_prefix(std::string_view("WWW-Authenticate:").size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    transfer->authenticate->assign(line);
  }
  // Any other count would make libcurl end the transfer with a write error.
  return bytes;
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's own when the address gives none
  bool port_given = false;
};

std::optional<UrlParts> PartsOf(std::string_view url) {
  GlobalInit();
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<UrlParts> parts;
  const std::string text(url);
  // Without this flag an address whose scheme this libcurl lacks would fail to parse, and
  // ClassifyUrl would call it unparsable instead of kOtherScheme.
  if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      parts.emplace();
      parts->scheme = scheme;
      // Host names are the same in any case; they are kept and shown in
      // lower case.
      parts->host = host;
      for (char& c : parts->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Without a flag libcurl reports an error when the address has no port, which is how a
      // written port is told from the scheme's own.
      parts->port_given = curl_url_get(handle, CURLUPART_PORT, &port, 0) == CURLUE_OK;
      // Fills in 80 for http, so SameServer finds a missing port equal to ":80". For a scheme
      // without a known default the pointer stays null and the port empty.
      if (!parts->port_given) curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      if (port != nullptr) parts->port = port;
    }
    // The parts hold copies by now. Pointers never filled are still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return parts;
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Tested before the append, so the body never grows past the limit, while one of exactly
  // max_body bytes passes. With a limit of 10 and 8 bytes held, a piece of 3 gives 11 and is
  // refused whole.
  if (transfer->body->size() + bytes > transfer->options->max_body) {
    transfer->too_long = true;
    return 0;  // ends the transfer
  }
  transfer->body->append(data, bytes);
  if (transfer->options->progress) transfer->options->progress(transfer->body->size());
  return bytes;
}

}  // namespace

UrlKind ClassifyUrl(std::string_view url) {
  // Only an address with its scheme written out counts.
  if (url.find("://") == std::string_view::npos) return UrlKind::kUnparsable;
  const std::optional<UrlParts> parts = PartsOf(url);
  if (!parts) return UrlKind::kUnparsable;
  return parts->scheme == "http" ? UrlKind::kHttp : UrlKind::kOtherScheme;
}

HttpAnswer HttpGet(const std::string& url, const HttpGetOptions& options) {
  GlobalInit();
  HttpAnswer answer;
  if (ClassifyUrl(url) != UrlKind::kHttp) {
    answer.error = "not an http:// address";
    return answer;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.error = "the transfer could not be set up";
    return answer;
  }
  // The callbacks fill the answer in place, so a failed transfer can leave part of a body there;
  // the error branches below clear it.
  Transfer transfer{&options, &answer.body, &answer.authenticate};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: */*");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl keeps only the pointer to this list, so it is freed after the transfer.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (!options.user.empty() || !options.password.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, options.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, options.password.c_str());
    // Offered two methods, libcurl first asks without credentials and then picks the stronger one
    // the server names, Digest before Basic. That first refusal is why OnHeader can see more than
    // one answer.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    // Any complete answer counts, a 404 or 401 included; the caller judges the status.
    answer.transferred = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* location = nullptr;
    // The string belongs to the handle, so it is copied before the clean-up. It is null when the
    // answer redirects nowhere.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      answer.location = location;
    }
  } else if (transfer.too_long) {
    // OnBody's refusal reaches here as a plain write error; the flag lets the message name the
    // limit instead.
    answer.body.clear();
    answer.error = "the answer is longer than " + std::to_string(options.max_body) + " bytes";
  } else {
    answer.body.clear();
    // libcurl does not fill the buffer for every failure, so the code's general text stands in.
    answer.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

std::string ServerName(std::string_view url) {
  const std::optional<UrlParts> parts = PartsOf(url);
  if (!parts) return {};
  return parts->port_given ? parts->host + ":" + parts->port : parts->host;
}

bool SameServer(std::string_view a, std::string_view b) {
  const std::optional<UrlParts> one = PartsOf(a);
  const std::optional<UrlParts> two = PartsOf(b);
  // Two addresses that do not parse are never the same server, even when their texts are equal.
  if (!one || !two) return false;
  return one->scheme == two->scheme && one->host == two->host && one->port == two->port;
}

std::string AuthRealm(std::string_view text) {
  // Challenges are a scheme followed by parameters "name=value" (a token or
  // a quoted string), all separated by commas and blanks; a token68 after a
  // scheme reads as a parameter that is never "realm".
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  while (i < text.size()) {
    skip_blanks();
    if (i >= text.size()) break;
    if (!IsTokenChar(text[i])) {
      ++i;  // a comma, or a byte no challenge may hold here
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && IsTokenChar(text[i])) ++i;
    const std::string_view name = text.substr(start, i - start);
    skip_blanks();
    // The blanks are already skipped, so the next pass starts at the scheme's first parameter: in
    // "Digest realm=x", at the "r".
    if (i >= text.size() || text[i] != '=') continue;  // a scheme
    ++i;
    skip_blanks();
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash stands for the character after it, so an escaped quote joins the value and
        // does not end it.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      if (i < text.size()) ++i;  // the closing quote
    } else {
      while (i < text.size() && IsTokenChar(text[i])) value += text[i++];
    }
    const bool realm = name.size() == 5 && std::equal(name.begin(), name.end(), "realm", [](char a, char b) {
                         return std::tolower(static_cast<unsigned char>(a)) == b;
                       });
    // Values of other parameters are read in full before being dropped, so a "realm=" inside a
    // quoted string is not taken for a parameter.
    if (!realm) continue;
    std::erase_if(value, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte < 0x20 || byte == 0x7F;
    });
    return value;
  }
  return {};
}

}  // namespace orvel::platform
