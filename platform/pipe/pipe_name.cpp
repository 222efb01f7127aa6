/*
 * Turns the text of a pipe name into the places where the pipe is reached: a socket path, a TCP
 * port and a list of local addresses. ParsePipeName checks a name before it may become part of a
 * path; PipeSocketPath makes no check of its own, so names go through the parser first. Port and
 * addresses are looked up anew on each call.
 */
#include "platform/pipe/pipe_name.h"

#include <unistd.h>

#include "platform/files/safe_name.h"
#include "platform/net/computer_name.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

bool ParsePipeName(std::string_view text, PipeName* out) {
  PipeName result;
  // Without a backslash the whole text is the name, so "ORVEL POP3S" parses like "\\.\pipe\ORVEL
  // POP3S".
  if (text.find('\\') == std::string_view::npos) {
    result.host.assign(1, '.');
    result.name = std::string(text);
  } else {
    if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return false;
    std::string_view rest = text.substr(2);
    std::size_t host_end = rest.find('\\');
    if (host_end == std::string_view::npos || host_end == 0) return false;
    result.host = std::string(rest.substr(0, host_end));
    rest = rest.substr(host_end + 1);
    std::size_t pipe_end = rest.find('\\');
    if (pipe_end == std::string_view::npos || !EqualNoCase(rest.substr(0, pipe_end), "pipe")) {
      return false;
    }
    result.name = std::string(rest.substr(pipe_end + 1));
  }
  // The name becomes a file below run/pipe: it must not leave that folder.
  // Unix socket paths are short, so long names are refused here too.
  if (!IsSafeName(result.name, SafeNameRules{.max_length = 64})) return false;
  if (out != nullptr) *out = std::move(result);
  return true;
}

bool IsLocalPipeHost(std::string_view host) {
  if (host == "." || EqualNoCase(host, "localhost")) return true;
  const std::string full = HostName();
  const std::string own = ComputerName();
  // The empty checks keep an empty host from matching a machine name that could not be found out.
  return (!full.empty() && EqualNoCase(host, full)) || (!own.empty() && EqualNoCase(host, own));
}

std::filesystem::path PipeSocketPath(std::string_view name) { return RunPath() / "pipe" / std::string(name); }

unsigned short PipePort(std::string_view name) {
  DWORD fallback = 0;
  for (const auto& entry : kPipePorts) {
    if (EqualNoCase(entry.name, name)) fallback = entry.port;
  }
  DWORD port = RegReadDword(kPipePortsKey, name, fallback);
  // A larger number means no port. The cast alone would turn 70000 into port 4464.
  return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

std::vector<std::string> PipeAddresses() {
  std::vector<std::string> texts;
  if (auto many = RegReadMultiString(kPipePortsKey, "Address")) {
    texts = std::move(*many);
  } else if (auto one = RegReadString(kPipePortsKey, "Address")) {
    texts.push_back(std::move(*one));
  }
  std::vector<std::string> addresses;
  for (const std::string& text : texts) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find_first_of(" \t,", at);
      const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!item.empty()) addresses.push_back(item);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return addresses;
}

}  // namespace orvel::platform
