// The SPF program (DomainAUTHSPF) run at MAIL: started with an argument
// vector, never through a command interpreter, and waited for. Its
// arguments: "1" in debug mode else "0", the sender's domain with its "@"
// (or the whole sender when it has none), the sender, the client address,
// then the machine's first, second and third DNS server (empty when there
// are fewer). Exit code 0 means the sender is refused for now.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

struct SpfRequest {
  std::string program;
  bool debug = false;
  std::string sender;
  std::string client_address;
  std::string name_server;  // the NameServer value: up to three servers split at blanks
};

// The domain argument: the sender from its first "@" on, or the whole sender.
std::string SpfDomainArgument(std::string_view sender);

// The trace text "%s %s "%s" "%s" %s %s".
std::string SpfTraceText(const SpfRequest& request);

// The program's argument vector.
std::vector<std::string> SpfArguments(const SpfRequest& request);

// Runs the program: true when it refuses (exit code 0). A program that
// cannot be started, or ends otherwise, passes.
bool SpfRefuses(const SpfRequest& request);

}  // namespace orvel::receiver
