// The listen details of the receiver, the POP3 and the IMAP4 server: the
// session limit, whether the service listens on every address or on its
// list, the list itself (`ListenIP`: "address port" entries) and, for the
// receiver, how far a sender is trusted. OK writes, Cancel writes nothing.
//
// Entries are checked as they are added and again at OK, the way the
// services read them: an IPv4 address or host name (holding "."), "*..."
// for every address, or an IPv6 address; a port from 1 to 65535, with "*"
// behind it for implicit TLS. All entries together must fit the 1024 bytes
// that are read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/control_context.h"
#include "gui/dialog_model.h"
#include "gui/ui.h"

namespace orvel::control {

enum class ListenService { kSmtp, kPop3, kImap4 };

inline constexpr std::size_t kListenValueLimit = 1024;

struct ListenDetailsData {
  std::uint32_t accept_limit = 0;      // AcceptLimit
  std::uint32_t listen_mode = 0;       // ListenMode: 0 every address, 1 the list
  std::uint32_t from_sec_level = 0;    // FROMSecLevel (receiver only)
  std::vector<std::string> addresses;  // the two lists, entry n with entry n
  std::vector<std::string> ports;
  int address_selection = -1;
  int port_selection = -1;
  std::string address_edit;  // the working fields under the lists
  std::string port_edit;
};

// The entries of a stored ListenIP value (a multi-string): split at the
// first blank; an entry without one gets `default_port`.
void SplitListenValue(std::string_view value, std::string_view default_port,
                      std::vector<std::string>& addresses, std::vector<std::string>& ports);
// The multi-string of the lists (entry by entry while both have one).
std::string ListenValue(const std::vector<std::string>& addresses, const std::vector<std::string>& ports);
// 0 when the entry may be stored; else the message number that refuses it.
int CheckListenEntry(std::string_view address, std::string_view port, std::size_t address_limit);

class ListenDetailsDialog : public gui::DialogModel {
 public:
  // Reads the service's values.
  ListenDetailsDialog(const ControlContext& context, ListenService service);

  [[nodiscard]] std::string_view WindowName() const override;
  [[nodiscard]] ListenService service() const { return service_; }
  [[nodiscard]] std::string_view default_port() const;
  // Longest address the address edit takes.
  [[nodiscard]] std::size_t address_limit() const;

  ListenDetailsData data;

  // "Add": the working fields become the last entry (an empty port the
  // default one); an empty address does nothing. A refused entry stays in
  // the fields and the message says why.
  void Add(gui::Ui& ui);
  // "Delete": the selected entry (of the address list, else of the port
  // list) leaves the lists and goes into the working fields.
  void Delete();
  // OK: every entry checked and the whole list within its limit, then
  // AcceptLimit, ListenMode, ListenIP and (receiver) FROMSecLevel written.
  // A refusal writes nothing and keeps the dialog open.
  std::optional<gui::FieldError> OnOK();

 private:
  [[nodiscard]] std::optional<gui::FieldError> Validate() const;
  // "<key>\\<name>" of the first value not stored; empty when all were.
  [[nodiscard]] std::string Write() const;

  [[nodiscard]] const admin::setting::ListenRows& Rows() const;
  ControlContext context_;
  ListenService service_;
};

}  // namespace orvel::control
