// The "SSL" page: the certificate chain and private key files with which
// the receiver, the POP3 server and the IMAP4 server offer TLS.
#pragma once

#include <array>
#include <string>

#include "control/control_context.h"
#include "control/sheet_values.h"
#include "gui/property_sheet.h"
#include "gui/ui.h"

namespace orvel::control {

struct SslPageData {
  // Receiver, POP3 server, IMAP4 server.
  std::array<std::string, 3> certificate;
  std::array<std::string, 3> private_key;

  static SslPageData Read(const SheetValues& values);
};

class SslPage : public gui::PageModel {
 public:
  SslPage(const ControlContext& context, gui::Ui& ui, const SheetValues& values)
      : data(SslPageData::Read(values)), context_(context), ui_(ui) {}

  [[nodiscard]] std::string_view WindowName() const override { return "SslPage"; }
  [[nodiscard]] std::string Caption() const override;
  void OnApply() override;

  // "View": a file chosen for one service's certificate (or key); the other
  // services' fields of the same kind that are empty take it too.
  void OnView(std::size_t service, bool key);

  SslPageData data;

 private:
  ControlContext context_;
  gui::Ui& ui_;
};

}  // namespace orvel::control
