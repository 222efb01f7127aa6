// WriteSettingsList: the command line's answer to every settings mode, the
// values of all settings pages as read (passwords as "****").
#pragma once

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

void WriteSettingsList(CgiContext& ctx);

}  // namespace orvel::usercgi
