#include "platform/http/http_get.h"

#include <curl/curl.h>

#include <mutex>

namespace orvel::platform {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpGetOptions* options;
  std::string* body;
  bool too_long = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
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
  GlobalInit();
  CURLU* handle = curl_url();
  if (handle == nullptr) return UrlKind::kUnparsable;
  const std::string text(url);
  UrlKind kind = UrlKind::kUnparsable;
  // Only an address with its scheme written out counts.
  if (text.find("://") != std::string::npos &&
      curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      kind = std::string_view(scheme) == "http" ? UrlKind::kHttp : UrlKind::kOtherScheme;
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return kind;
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
  Transfer transfer{&options, &answer.body};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: */*");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    answer.transferred = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      answer.location = location;
    }
  } else if (transfer.too_long) {
    answer.body.clear();
    answer.error = "the answer is longer than " + std::to_string(options.max_body) + " bytes";
  } else {
    answer.body.clear();
    answer.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace orvel::platform
