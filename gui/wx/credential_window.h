// The window of the credentials dialog (gui/credential_dialog.h), which
// every program's Ui shows under the dialog's window name.
#pragma once

#include <wx/dialog.h>

#include <memory>

#include "gui/credential_dialog.h"
#include "gui/wx/wx_ui.h"

namespace orvel::gui::wx {

std::unique_ptr<wxDialog> MakeCredentialWindow(WxUi& ui, CredentialDialog& model);

}  // namespace orvel::gui::wx
