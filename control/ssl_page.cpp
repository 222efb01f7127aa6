/*
 * Lets the user pick certificate and key files for three services and stores them on Apply. The
 * page edits its own copy of the values read at start, so a chosen file reaches the settings only
 * through OnApply. Service numbers 0 to 2 mean receiver, POP3 and IMAP4 throughout.
 */
#include "control/ssl_page.h"

#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "control/service_rows.h"

namespace orvel::control {

SslPageData SslPageData::Read(const SheetValues& values) {
  SslPageData d;
  d.certificate = values.certificate;
  d.private_key = values.private_key;
  return d;
}

std::string SslPage::Caption() const { return std::string(context_.texts(kPageSsl)); }

// `service` indexes the arrays unchecked and must be 0 to 2. Cancelling the file choice changes
// nothing and does not mark the page modified.
void SslPage::OnView(std::size_t service, bool key) {
  const gui::Texts& t = context_.texts;
  constexpr int kTitles[2][3] = {{kCertificateTitleSmtp, kCertificateTitlePop3, kCertificateTitleImap4},
                                 {kKeyTitleSmtp, kKeyTitlePop3, kKeyTitleImap4}};
  std::array<std::string, 3>& fields = key ? data.private_key : data.certificate;
  gui::FileChoice choice;
  choice.title = t(kTitles[key ? 1 : 0][service]);
  choice.file = fields[service];
  choice.patterns = t(kPemPatterns);
  const std::optional<std::string> file = ui_.ChooseFile(choice);
  if (!file) return;
  fields[service] = *file;
  // Only empty fields are filled: with POP3 already set, choosing a file for the receiver also
  // fills an empty IMAP4 field but leaves POP3 alone.
  for (std::string& other : fields) {
    if (other.empty()) other = *file;
  }
  SetModified();
}

void SslPage::OnApply() {
  // Under the service keys themselves, where the services read them.
  const admin::setting::ListenRows* services[] = {
      &admin::setting::kReceiverListen, &admin::setting::kPop3Listen, &admin::setting::kImap4Listen};
  admin::SettingWrites writes(context_.settings);
  // Empty fields are written too, so clearing a path clears the stored one.
  for (std::size_t i = 0; i < 3; ++i) {
    writes.Write(services[i]->certificate, data.certificate[i]);
    writes.Write(services[i]->private_key, data.private_key[i]);
  }
  admin::ReportSettingWrites(writes, context_.texts, ui_);
}

}  // namespace orvel::control
