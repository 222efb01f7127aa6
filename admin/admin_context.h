// What the shared dialogs of the windowed administration programs work
// with: the settings layer and the texts in the user's language.
#pragma once

#include "common/settings/admin_settings.h"
#include "gui/string_table.h"

namespace orvel::admin {

struct AdminContext {
  const common::AdminSettings& settings;
  const gui::Texts& texts;
};

}  // namespace orvel::admin
