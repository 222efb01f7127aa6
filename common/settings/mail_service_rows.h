// The four mail services as the administration programs show them, in the
// order of their rows: service name, display name, program file, the
// default port of its Parameters key, and the services of an older edition
// in the same role. The control panel installs and controls them; the web
// manager shows and starts or stops them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvel::common {

inline constexpr std::string_view kServicesKeyPrefix = "SYSTEM\\CurrentControlSet\\Services\\";

struct ServiceRow {
  std::string_view name;          // service name, also the row's label
  std::string_view display_name;  // given at installation
  std::string_view program;       // program file in the programs' folder
  std::uint32_t default_port;     // PortNo of its Parameters key
  // Services of an older edition in the same role: stopped before a start,
  // set to demand start when the row's service is first installed.
  std::array<std::string_view, 2> older;
};

inline constexpr std::array<ServiceRow, 4> kServiceRowTable = {{
    {"ORVLRS", "ORVEL SMTP Receiver", "orvlrs", 25, {"SMTPSVC", "VANTRC"}},
    {"ORVLDS", "ORVEL SMTP Delivry Agent", "orvlds", 25, {"VANTDL", ""}},
    {"ORVLPOP3S", "ORVEL POP3 Server", "orvlpop3s", 110, {"POP3S", ""}},
    {"ORVLIMAP4S", "ORVEL IMAP4rev1 Server", "orvlimap4s", 143, {"", ""}},
}};

}  // namespace orvel::common
