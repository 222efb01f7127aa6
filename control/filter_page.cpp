/*
 * Writes the filter switch and the untouched refusal mode at Apply, opens the rule files for
 * editing, and can replace the two virus lists by download. An update finds the receiver's folder,
 * asks the user, fetches both lists and passes each through IsFilterListText before it is
 * published. The check walks the lines in order and carries a block state from one to the next,
 * because free text is allowed inside a block but not outside.
 */
#include "control/filter_page.h"

#include <algorithm>
#include <filesystem>

#include "admin/rule_file.h"
#include "admin/setting_catalogue.h"
#include "admin/settings_not_saved.h"
#include "control/control_strings.h"
#include "control/http_download.h"
#include "control/service_rows.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::control {
namespace {

// 16 * 1,048,576 = 16,777,216 bytes, applied to each of the two downloads separately.
constexpr std::size_t kMaxFilterList = 16 << 20;

// The keys of the filter rule syntax; a line of another key would be
// dropped by the receiver, so a list holding one is not taken.
constexpr std::string_view kFilterKeys[] = {
    "Virus",    "Received", "Subject",       "From",   "To",      "Content-Type", "Content-Transfer-Encoding",
    "X-Mailer", "X-UIDL",   "Unique-Header", "Body",   "BodyEnd", "EncBody",      "EncBodyEnd",
    "Level",    "Warning",  "WarningEnd",    "Folder", "Tag",     "Forward",      "RBL",
    "Comp",     "VirusEnd"};

// Refuses control characters other than the tab. The parameter is unsigned so that bytes from 0x80
// up pass; as signed values they would be negative and count as below 0x20.
bool PlainLine(std::string_view line) {
  return std::none_of(line.begin(), line.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// Judges one line and updates in_block for the next, so lines must come in file order with the
// flag false at the start. After "Body:" a line such as "hello there" passes; after "BodyEnd:" the
// same line is refused, having no known key. Keys are compared with exact case and need their
// colon, so "BodyEnd" without one is still block text.
bool RuleLine(std::string_view line, bool& in_block) {
  if (line.empty() || line.front() == '\'' || line.front() == ' ') return true;
  const std::size_t colon = line.find(':');
  const std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
  const bool known = colon != std::string_view::npos &&
                     std::find(std::begin(kFilterKeys), std::end(kFilterKeys), key) != std::end(kFilterKeys);
  if (in_block) {
    // Body and warning lines are free text up to their end key.
    if (known && (key == "BodyEnd" || key == "EncBodyEnd" || key == "WarningEnd")) in_block = false;
    return true;
  }
  if (!known) return false;
  if (key == "Body" || key == "EncBody" || key == "Warning") in_block = true;
  return true;
}

}  // namespace

bool IsFilterListText(std::string_view text, std::string_view mark) {
  const std::vector<std::string> lines = platform::SplitLines(text);
  // The emptiness test comes first because front() on an empty vector is undefined.
  if (lines.empty() || !platform::StartsWithNoCase(lines.front(), mark)) return false;
  // Only a list marked "Virus:" has its lines checked against the keys. With another mark, such as
  // "VG:", the first line's mark and the absence of control characters are enough.
  const bool rules = platform::EqualNoCase(mark, "Virus:");
  bool in_block = false;
  for (const std::string& line : lines) {
    if (!PlainLine(line)) return false;
    if (rules && !RuleLine(line, in_block)) return false;
  }
  return true;
}

FilterPageData FilterPageData::Read(const SheetValues& values) {
  FilterPageData d;
  d.virus_check = values.virus_check != 0;
  d.doubtful_check = values.virus_doubtful_check;
  return d;
}

std::string FilterPage::Caption() const { return std::string(context_.texts(kPageMailFilter)); }

gui::ControlStates FilterPage::States() const {
  gui::ControlStates states;
  gui::SetEnabled(states, "edit_mail_filter", data.virus_check);
  gui::SetEnabled(states, "edit_virus_filter", data.virus_check);
  // Hiding is separate from enabling: the virus list's button follows the switch above and still
  // is not shown.
  for (const char* hidden :
       {"edit_virus_filter", "filter_update", "refusal_group", "refusal_0", "refusal_1", "refusal_2"}) {
    gui::SetShown(states, hidden, false);
  }
  return states;
}

void FilterPage::OnApply() {
  admin::SettingWrites writes(context_.settings);
  writes.Write(admin::setting::kVirusCheck, data.virus_check ? 1 : 0);
  // The refusal mode cannot be changed here: whatever was read, also a
  // value no radio button shows, goes back unchanged.
  writes.Write(admin::setting::kVirusDoubtfulCheck, data.doubtful_check);
  admin::ReportSettingWrites(writes, context_.texts, ui_);
}

void FilterPage::OnEditMailFilter() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kMail); }
void FilterPage::OnPassIps() { admin::EditRuleFile(context_, ui_, admin::RuleFile::kPassFilter); }

void FilterPage::OnFilterUpdate() {
  const gui::Texts& t = context_.texts;
  const common::AdminSettings& s = context_.settings;
  // Looked up before the question and the downloads, since without a folder there is nowhere to
  // put the lists.
  const std::string folder = admin::ReceiverFolder(s);
  if (folder.empty()) {
    ui_.Message(t(kMsgNoReceiverFolder), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::string server = admin::Read(s, admin::setting::kVirusServer);
  const std::string port = std::to_string(admin::Read(s, admin::setting::kVirusPort));
  const auto address = [&](std::string_view default_object) {
    // Nothing is inserted between port and object, so the object must bring its own leading slash,
    // as both defaults do: port 80 gives ":80/virus/...".
    return "http://" + server + ":" + port + admin::Read(s, admin::setting::kVirusObject, default_object);
  };
  if (!ui_.Question(t(kMsgUpdateQuestion), gui::MessageIcon::kQuestion, {})) {
    ui_.Message(t(kMsgNotUpdated), gui::MessageIcon::kExclamation, {});
    return;
  }
  const Download list =
      GetHttpFile(t, ui_, address("/virus/encvirusdat-all.txt"), t(kDownloadingFilter), kMaxFilterList);
  const Download extra =
      GetHttpFile(t, ui_, address("/virus/encviursdat+.txt"), t(kDownloadingFilter), kMaxFilterList);
  // Each list replaces its file whole (temporary, then rename), and only
  // when every line of it is well-formed.
  if (extra.result == kDownloadOk && IsFilterListText(extra.body, "VG:")) {
    platform::PublishFile(std::filesystem::path(folder) / "virus+.dat", extra.body, true);
  }
  if (list.result != kDownloadOk && extra.result != kDownloadOk) {
    ui_.Message(t(kMsgUpdateFailure), gui::MessageIcon::kExclamation, {});
    return;
  }
  // A main list that failed while the extra one succeeded has an empty body and ends here;
  // GetHttpFile has already shown its message.
  if (list.body.empty()) return;
  if (IsFilterListText(list.body, "Virus:") &&
      platform::PublishFile(std::filesystem::path(folder) / "virus.dat", list.body, true)) {
    ui_.Message(t(kMsgUpdateSuccess), gui::MessageIcon::kInformation, {});
  } else {
    ui_.Message(t(kMsgUpdateFailure), gui::MessageIcon::kExclamation, {});
  }
}

}  // namespace orvel::control
