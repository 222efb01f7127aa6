// Every check lets the message pass for now: no message is filtered, no
// virus is found and no sender counts as a first-time sender. (The milter
// stages are milter_client.cpp, the approval step approval_step.cpp.)
#include "receiver/message_checks.h"

namespace orvel::receiver {

int Filter(ClientContext&, std::string_view, const HeaderScan&) { return 1; }

int CheckVirusMail(ClientContext&) { return 1; }

int IsPassFtmAddress(std::string_view) { return 1; }
int FirstTimeMail(ClientContext&, const std::filesystem::path&) { return 0; }

}  // namespace orvel::receiver
