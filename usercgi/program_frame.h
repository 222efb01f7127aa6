// One run of the web manager, from the settings to the page: start-up, the
// request, the banner of a request without a mode, the Referer and role
// checks, the account values, and the mode with its guards.
#pragma once

#include <filesystem>
#include <ostream>

#include "usercgi/request_input.h"

namespace orvel::usercgi {

// The steps, each ending the run when it refuses: a body over the limit
// (413) or a refused field (400); the banner when no mode is given; the
// Referer (header lines only); the caller's role for the template set
// (403); the account values (400 for an account name over its limit); the
// mode's table entry: unknown (header only), not for this set (403), GET
// where POST is needed (header only), a change without a valid form token
// (403), a domain of the domain administrator's pages without its
// operation password (403); then the mode's handler writes the page.
//
// Runs the request of `source`, writing the response to `out`; the work
// folder defaults to `current_folder`. Returns the process's exit status
// (0: the response was written).
int RunUserCgi(const RequestSource& source, std::ostream& out, const std::filesystem::path& current_folder);

}  // namespace orvel::usercgi
