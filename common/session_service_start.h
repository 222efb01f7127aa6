// The opening and the main loop of a session server's start routine (the
// receiver and the POP3 server): the settings read in two blocks around
// the control pipe and the spool wait, and the loop that runs the listener
// until the stop event.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/service_settings.h"

namespace orvel::common {

// The computer name, the first block (`read_first_block`, which fills
// MailSpoolDir), the control pipe `control_pipe`, the wait for the spool,
// the program folder, the spool root (also made the common spool root), and
// the second block (`read_second_block`, which begins with Clustering).
// false when the start ends here; the control pipe is closed then.
bool OpenSessionServiceStart(std::string_view control_pipe, ServiceSettings& settings,
                             const std::function<void()>& read_first_block,
                             const std::function<void()>& read_second_block);

// Until the stop event: a one-second wait on the control pipe, the banner,
// the listener. A listener that fails ends the loop with "(error) accept
// clients." in debug mode. Closes the control pipe at the end.
void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port);

}  // namespace orvel::common
