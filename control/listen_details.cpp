/*
 * Edits the addresses and ports a mail service listens on, held as two parallel lists where equal
 * positions form one entry. The constructor splits the stored value into them, Add and Delete
 * change both together, and OnOK checks the whole before Write joins them again. The service
 * chosen at construction selects the settings rows, the default port and the address limit, so one
 * class serves SMTP, POP3 and IMAP4.
 */
#include "control/listen_details.h"

#include <arpa/inet.h>

#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "platform/registry/registry.h"

namespace orvel::control {
namespace {

// Letters, digits, "-" and "." of a host name or dotted address; "*" of a
// wildcard.
bool HostCharacters(std::string_view text) {
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '*';
    if (!ok) return false;
  }
  return true;
}

// A text with a colon and no dot must parse as IPv6; everything else needs a dot and the permitted
// characters. A plain name such as "localhost" is therefore refused, and so is a text with both a
// colon and a dot, as the colon is not among those characters.
bool ValidAddress(std::string_view address) {
  if (address.empty()) return false;
  if (address.find(':') != std::string_view::npos && address.find('.') == std::string_view::npos) {
    in6_addr parsed{};
    // The copy supplies the terminating null that inet_pton needs and a string view does not
    // guarantee.
    return inet_pton(AF_INET6, std::string(address).c_str(), &parsed) == 1;
  }
  if (address.find('.') == std::string_view::npos || !HostCharacters(address)) return false;
  // "*" only as the wildcard's lead ("*", "*.*.*.*").
  const std::size_t star = address.find('*');
  // "*.*.*.*" passes because it begins with the star; "10.*" is refused because its star comes
  // later.
  return star == std::string_view::npos || address.front() == '*';
}

// One trailing "*" is allowed and not part of the number: "25*" is checked as 25, while "*" alone
// leaves nothing and is refused. Five digits at most keep the value within 99999, so the sum
// cannot overflow before the range test, which refuses 70000.
bool ValidPort(std::string_view port) {
  if (!port.empty() && port.back() == '*') port.remove_suffix(1);
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

void SplitListenValue(std::string_view value, std::string_view default_port,
                      std::vector<std::string>& addresses, std::vector<std::string>& ports) {
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t end = value.find('\0', start);
    // The last entry may lack its null; it then runs to the end of the value.
    if (end == std::string_view::npos) end = value.size();
    const std::string_view entry = value.substr(start, end - start);
    if (entry.empty()) break;
    const std::size_t blank = entry.find(' ');
    if (blank == std::string_view::npos) {
      addresses.emplace_back(entry);
      ports.emplace_back(default_port);
    } else {
      addresses.emplace_back(entry.substr(0, blank));
      ports.emplace_back(entry.substr(blank + 1));
    }
    start = end + 1;
  }
}

std::string ListenValue(const std::vector<std::string>& addresses, const std::vector<std::string>& ports) {
  std::string value;
  for (std::size_t i = 0; i < addresses.size() && i < ports.size(); ++i) {
    value += addresses[i] + " " + ports[i];
    value += '\0';
  }
  value += '\0';
  return value;
}

// Returns the string number of the refusal's message, or 0 when the entry is accepted. The address
// is judged first, so with both wrong its message is the one shown.
int CheckListenEntry(std::string_view address, std::string_view port, std::size_t address_limit) {
  if (address.size() > address_limit || !ValidAddress(address)) return kMsgBadListenAddress;
  if (!ValidPort(port)) return kMsgBadListenPort;
  return 0;
}

ListenDetailsDialog::ListenDetailsDialog(const ControlContext& context, ListenService service)
    : context_(context), service_(service) {
  const common::AdminSettings& s = context_.settings;
  data.accept_limit = admin::Read(s, Rows().accept_limit);
  data.listen_mode = admin::Read(s, Rows().listen_mode);
  if (service_ == ListenService::kSmtp)
    data.from_sec_level = admin::Read(s, admin::setting::kReceiverFromSecLevel);
  // Stored entries are taken in unchecked; Validate judges them at OK.
  SplitListenValue(admin::Read(s, Rows().listen_ip), default_port(), data.addresses, data.ports);
}

std::string_view ListenDetailsDialog::WindowName() const {
  switch (service_) {
    case ListenService::kSmtp:
      return "SmtpDetails";
    case ListenService::kPop3:
      return "Pop3Details";
    case ListenService::kImap4:
      break;
  }
  return "Imap4Details";
}

std::string_view ListenDetailsDialog::default_port() const {
  switch (service_) {
    case ListenService::kSmtp:
      return "25";
    case ListenService::kPop3:
      return "110";
    case ListenService::kImap4:
      break;
  }
  return "143";
}

std::size_t ListenDetailsDialog::address_limit() const {
  // The IMAP4 dialog's edit has no limit of its own; the list's does.
  return service_ == ListenService::kImap4 ? kListenValueLimit : 40;
}

const admin::setting::ListenRows& ListenDetailsDialog::Rows() const {
  switch (service_) {
    case ListenService::kSmtp:
      return admin::setting::kReceiverListen;
    case ListenService::kPop3:
      return admin::setting::kPop3Listen;
    case ListenService::kImap4:
      break;
  }
  return admin::setting::kImap4Listen;
}

void ListenDetailsDialog::Add(gui::Ui& ui) {
  if (data.address_edit.empty()) return;
  const std::string port = data.port_edit.empty() ? std::string(default_port()) : data.port_edit;
  if (const int refusal = CheckListenEntry(data.address_edit, port, address_limit())) {
    ui.Message(context_.texts(refusal), gui::MessageIcon::kExclamation, {});
    return;
  }
  // The entry is tried on copies, because the limit applies to the joined value with its
  // separators. A refusal leaves the lists and the edit fields as they were, so the text can be
  // corrected.
  std::vector<std::string> addresses = data.addresses;
  std::vector<std::string> ports = data.ports;
  addresses.push_back(data.address_edit);
  ports.push_back(port);
  if (ListenValue(addresses, ports).size() > kListenValueLimit) {
    ui.Message(context_.texts(kMsgListenListFull), gui::MessageIcon::kExclamation, {});
    return;
  }
  data.addresses = std::move(addresses);
  data.ports = std::move(ports);
  data.address_edit.clear();
  data.port_edit.clear();
}

// A selection in either list names the entry, the address list's taking precedence. The removed
// pair goes back into the edit fields, replacing their text, so an entry can be changed by
// deleting it and adding it again.
void ListenDetailsDialog::Delete() {
  int index = data.address_selection;
  if (index < 0) index = data.port_selection;
  if (index < 0 || index >= static_cast<int>(data.addresses.size()) ||
      index >= static_cast<int>(data.ports.size())) {
    return;
  }
  data.address_edit = data.addresses[index];
  data.port_edit = data.ports[index];
  // Both lists lose the same position; removing from one alone would pair later addresses with the
  // wrong ports.
  data.addresses.erase(data.addresses.begin() + index);
  data.ports.erase(data.ports.begin() + index);
  data.address_selection = -1;
  data.port_selection = -1;
}

// Repeats Add's checks over the whole list, since entries read from the settings never went
// through Add.
std::optional<gui::FieldError> ListenDetailsDialog::Validate() const {
  for (std::size_t i = 0; i < data.addresses.size() && i < data.ports.size(); ++i) {
    if (const int refusal = CheckListenEntry(data.addresses[i], data.ports[i], address_limit())) {
      return gui::FieldError{"addresses", context_.texts.Format(refusal, {})};
    }
  }
  if (ListenValue(data.addresses, data.ports).size() > kListenValueLimit) {
    return gui::FieldError{"addresses", std::string(context_.texts(kMsgListenListFull))};
  }
  return std::nullopt;
}

std::optional<gui::FieldError> ListenDetailsDialog::OnOK() {
  // Checked ahead of writing, so a refused entry leaves every stored value as it was.
  if (auto error = Validate()) return error;
  // A value not stored keeps the dialog open with the message.
  if (const std::string failed = Write(); !failed.empty()) {
    return gui::FieldError{"addresses", admin::NotSavedText(failed, context_.texts)};
  }
  return std::nullopt;
}

std::string ListenDetailsDialog::Write() const {
  admin::SettingWrites writes(context_.settings);
  writes.Write(Rows().accept_limit, data.accept_limit);
  // Stored as 0 or 1: a mode other than 1, even one read from the settings, goes back as 0.
  writes.Write(Rows().listen_mode, data.listen_mode == 1 ? 1 : 0);
  writes.Write(Rows().listen_ip, ListenValue(data.addresses, data.ports));
  // The other services have no such setting; the constructor reads it under the same condition.
  if (service_ == ListenService::kSmtp)
    writes.Write(admin::setting::kReceiverFromSecLevel, data.from_sec_level);
  return writes.failed();
}

}  // namespace orvel::control
