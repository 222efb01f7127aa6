// The watcher's program: its service definition and the options of its
// own ("-version", "-entry", "-mirror") besides those of the service frame.
#pragma once

#include <optional>
#include <string_view>

#include "common/service/service_frame.h"

namespace orvel::takeover {

const common::ServiceDefinition& KerboDefinition();

// The options of the watcher's own; nullopt for any other word.
std::optional<int> KerboOption(std::string_view word, int argc, char** argv);

// The "-version" text.
std::string VersionText();

}  // namespace orvel::takeover
