/*
 * Composes the About text once, when the model is built, and runs the dialog on a model that lives
 * only for that call.
 */
#include "manager/about_box.h"

#include "manager/manager_strings.h"

namespace orvel::manager {

AboutDialog::AboutDialog(const gui::Texts& texts)
    : text(gui::FormatText("%s (%s)", {texts(kProgramName), texts(kAboutVersion)})) {}

void OnAppAbout(const gui::Texts& texts, gui::Ui& ui) {
  AboutDialog dialog(texts);
  ui.RunDialog(dialog);
}

}  // namespace orvel::manager
