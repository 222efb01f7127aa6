/*
 * Turns an SpfRequest into the argument vector of an external program, runs it and reads the
 * verdict from its exit code. The trace text shows the server value unsplit, while the arguments
 * hold it as three separate entries.
 */
#include "receiver/spf_check.h"

#include "platform/process/child_process.h"

namespace orvel::receiver {

namespace {

std::vector<std::string> NameServers(std::string_view value) {
  std::vector<std::string> servers;
  std::size_t pos = 0;
  while (servers.size() < 3) {
    const std::size_t start = value.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = value.find(' ', start);
    servers.emplace_back(value.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  servers.resize(3);
  return servers;
}

}  // namespace

std::string SpfDomainArgument(std::string_view sender) {
  const std::size_t at = sender.find('@');
  return std::string(at == std::string_view::npos ? sender : sender.substr(at));
}

std::string SpfTraceText(const SpfRequest& r) {
  return r.program + " " + (r.debug ? "1" : "0") + " \"" + SpfDomainArgument(r.sender) + "\" \"" + r.sender +
         "\" " + r.client_address + " " + r.name_server;
}

std::vector<std::string> SpfArguments(const SpfRequest& r) {
  std::vector<std::string> argv{r.program, r.debug ? "1" : "0", SpfDomainArgument(r.sender), r.sender,
                                r.client_address};
  for (std::string& server : NameServers(r.name_server)) argv.push_back(std::move(server));
  return argv;
}

bool SpfRefuses(const SpfRequest& request) {
  platform::SpawnOptions options;
  options.argv = SpfArguments(request);
  const platform::RunResult result = platform::RunProcess(options);
  // exit_code counts only after a start and a normal exit, so neither a failed start nor an
  // abnormal end passes for code 0.
  return result.started && result.exited && result.exit_code == 0;
}

}  // namespace orvel::receiver
