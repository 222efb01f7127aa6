/*
 * Checks the server's name and port, builds an SMTP URL, then lets libcurl carry out the whole
 * exchange in one blocking call. libcurl pulls the text through ReadMessage, which moves a view
 * forward over the caller's buffer, so the message must stay alive and unchanged until
 * SubmitMessage returns. A refused name or port ends the call before a libcurl handle exists;
 * after that, one path frees the recipient list and the handle.
 */
#include "logreport/smtp_submit.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvel::logreport {
namespace {

struct Upload {
  std::string_view rest;
};

// Hands over the next piece and cuts it off the front of the view. With 40000 bytes left and room
// for 16384, the calls return 16384, 16384 and 7232, then 0, which libcurl takes as the end of the
// data.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::memcpy(buffer, upload->rest.data(), n);
  upload->rest.remove_prefix(n);
  return n;
}

// The name this client gives in EHLO: the host name when it is a plain
// DNS name.
std::string ClientName() {
  char name[256] = {};
  // One byte less is offered than the buffer has, so the last zero stays and a cut-off name is
  // still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string text(name);
  if (text.empty()) return "localhost";
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return "localhost";
  }
  return text;
}

}  // namespace

bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    // A colon passes, since an IPv6 address needs it; brackets do not, because SubmitMessage adds
    // them itself.
    if (b <= 0x20 || b >= 0x7F || std::string_view("/@?#\\[]").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

bool SubmitMessage(const SmtpServer& server, std::string_view from, std::string_view to,
                   std::string_view message, std::string& error) {
  if (!IsPlainHost(server.host)) {
    error = "the SMTP server name is not usable";
    return false;
  }
  if (server.port < 1 || server.port > 65535) {
    error = "the SMTP port is not between 1 and 65535";
    return false;
  }
  // Port 465 speaks TLS from the first byte. With tls set on another port, such as 587, the scheme
  // stays smtp and CURLUSESSL_ALL below makes the transfer fail unless STARTTLS succeeds.
  const bool implicit_tls = server.tls && server.port == 465;
  const std::string host = server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
  // libcurl takes the path of an SMTP URL as the name for EHLO.
  const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + host + ":" +
                          std::to_string(server.port) + "/" + ClientName();

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error = "libcurl could not be started";
    return false;
  }
  char curl_error[CURL_ERROR_SIZE] = {};
  const std::string mail_from = "<" + std::string(from) + ">";
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + std::string(to) + ">").c_str());
  Upload upload{message};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   server.tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, server.ca_file.c_str());
  if (server.auth) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mail_from.c_str());
  // libcurl keeps only the pointer to this list, so it is freed after the transfer, not here.
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    error = curl_easy_strerror(rc);
    if (curl_error[0] != '\0') error += std::string(": ") + curl_error;
  }
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace orvel::logreport
