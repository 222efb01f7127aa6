// The order in which a boot start brings up the services of an
// installation: every service installed with automatic start, each after
// the services it depends on (DependOnService). A dependency is started
// with its dependant whatever its own start type, as the service manager
// of the original platform did. A dependency that names no installed
// service (such as "Tcpip", the network itself) is a facility of the
// system and counts as met: the init unit orders the boot start after the
// network.
#pragma once

#include <string>
#include <vector>

#include "platform/service/service_types.h"

namespace orvel::tools {

struct BootService {
  std::string name;
  platform::DWORD start_type = platform::SERVICE_DEMAND_START;
  std::vector<std::string> dependencies;
};

struct BootPlan {
  // Services to start, dependencies first; ties keep name order.
  std::vector<std::string> order;
  // Services left out, each with why: a disabled service that an automatic
  // one depends on, or a ring of dependencies.
  std::vector<std::string> refused;
};

// `installed` is every installed service (names compare without regard to
// case).
BootPlan PlanBootStart(const std::vector<BootService>& installed);

}  // namespace orvel::tools
