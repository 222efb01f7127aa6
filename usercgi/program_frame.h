// One run of the web manager, from the settings to the page: start-up, the
// request, the banner of a request without a mode, the Referer and role
// checks, the account values, and the mode with its guards.
#pragma once

#include <filesystem>
#include <ostream>

#include "usercgi/request_input.h"

namespace orvel::usercgi {

// Runs the request of `source`, writing the response to `out`; the work
// folder defaults to `current_folder`. Returns the process's exit status
// (0: the response was written).
int RunUserCgi(const RequestSource& source, std::ostream& out,
               const std::filesystem::path& current_folder);

}  // namespace orvel::usercgi
