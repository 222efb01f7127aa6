// Sending one message over SMTP with libcurl: plain, STARTTLS (required, not
// tried), or implicit TLS on port 465; SMTP AUTH with the account's name and
// password. Every TLS connection checks the server's certificate and name
// against the system's certificate store, or against the CA file given.
#pragma once

#include <string>
#include <string_view>

namespace orvel::logreport {

struct SmtpServer {
  std::string host;  // name or address (an IPv6 address without brackets)
  int port = 25;
  bool tls = false;
  bool auth = false;
  std::string user;
  std::string password;
  std::string ca_file;  // empty: the system's store
};

// A host that can stand in the URL as it is: not empty, no blanks, control
// characters, "/", "@", "?", "#", "\", brackets.
bool IsPlainHost(std::string_view host);

// True when the server took the message. `error` says why not (never with
// the password).
bool SubmitMessage(const SmtpServer& server, std::string_view from, std::string_view to,
                   std::string_view message, std::string& error);

}  // namespace orvel::logreport
