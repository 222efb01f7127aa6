// The opening and the main loop of a session server's start routine (the
// receiver and the POP3 server): the settings read in two blocks around
// the control pipe and the spool wait, and the loop that runs the listener
// until the stop event.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/settings_table.h"

namespace orvel::common {

// The fields of a server's settings that the opening fills, in place, so
// that each is set at the same step as before.
struct ServiceStartFields {
  SettingValues& values;
  std::string& computer_name;
  std::uint32_t& clustering;
  std::string& program_folder;
  std::string& spool_root;
};

// The computer name, the first block, the control pipe `control_pipe`, the
// wait for the spool, Clustering, the program folder, the spool root (also
// made the common spool root), the second block and the reserved words.
// false when the start ends here; the control pipe is closed then.
bool OpenSessionServiceStart(std::string_view control_pipe,
                             std::span<const SettingDef> first_block,
                             std::span<const SettingDef> second_block, ServiceStartFields fields);

// Until the stop event: a one-second wait on the control pipe, the banner,
// the listener. A listener that fails ends the loop with "(error) accept
// clients." in debug mode. Closes the control pipe at the end.
void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port);

}  // namespace orvel::common
