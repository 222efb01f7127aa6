/*
 * Reads the system's host name and cuts it at the first dot for the short name.
 */
#include "platform/net/computer_name.h"

#include <unistd.h>

#include <cstdlib>

namespace orvel::platform {

std::string HostName() {
  std::string name(256, '\0');
  // One byte is withheld from the call, so a NUL remains for the find below even if a long name is
  // cut short.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  name.resize(name.find('\0'));
  return name;
}

std::string ComputerName() {
#ifdef ORVEL_TEST_HOOKS
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is not changed while services run
  if (const char* name = std::getenv("ORVEL_COMPUTER_NAME"); name != nullptr && *name != '\0') return name;
#endif
  const std::string host = HostName();
  return host.substr(0, host.find('.'));
}

}  // namespace orvel::platform
