#include "platform/pipe/pipe_name.h"

#include <unistd.h>

#include "platform/files/safe_name.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

bool ParsePipeName(std::string_view text, PipeName* out) {
  PipeName result;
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
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return false;
  std::string_view full(buf);
  std::string_view own_short = full.substr(0, full.find('.'));
  return EqualNoCase(host, full) || EqualNoCase(host, own_short);
}

std::filesystem::path PipeSocketPath(std::string_view name) { return RunPath() / "pipe" / std::string(name); }

unsigned short PipePort(std::string_view name) {
  DWORD fallback = 0;
  for (const auto& entry : kPipePorts) {
    if (EqualNoCase(entry.name, name)) fallback = entry.port;
  }
  DWORD port = RegReadDword(kPipePortsKey, name, fallback);
  return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

}  // namespace orvel::platform
