/*
 * Turns a mail control record into dialog fields and back, and supplies the enabling rules, OK
 * checks and list items for that dialog and the hours-of-use dialog. Load fills the fields from an
 * existing record, and Record builds a fresh one from whatever the fields hold at that moment.
 * States and OnOK only read the fields, so they may be called at any time. A module name can
 * arrive typed or through the file chooser, and both ways demand a plain file name, because the
 * module is loaded from the program folder alone.
 */
#include "manager/mailbox_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/mailbox/mailbox_user_files.h"
#include "manager/mailbox_command_strings.h"
#include "platform/files/safe_name.h"

namespace orvel::manager {
namespace {

namespace fs = std::filesystem;

// The controls that the mail control's enabling rules govern.
constexpr std::string_view kGoverned[] = {
    "mode_0",          "mode_1",          "keep_copy",        "module_label",    "module",
    "select",          "subject_label",   "subject",          "from_label",      "reply_from",
    "to_label",        "reply_to",        "edit_body",        "edit_noreply",    "view_recorded",
    "attach_received", "delete_header",   "record_addresses", "no_second_reply", "edit_from",
    "forward_label",   "forward_address", "report_0",         "report_1",        "report_2",
    "report_3",        "send_to",         "discard_attached", "limit_size",      "size",
    "size_label",
};

// Minutes since midnight as "HH:MM" with leading zeros: 1410 gives 1410 / 60 = 23 and 1410 % 60 =
// 30, so "23:30". Each part is built from exactly two digits, so the hour must stay below 100.
std::string Clock(int minutes) {
  const auto two = [](int n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
  };
  return two(minutes / 60) + ":" + two(minutes % 60);
}

}  // namespace

void MailboxControlDialog::Load(const common::MailboxControl& mc) {
  Data& d = data;
  d.enabled = true;
  // Any state other than reply is shown as forward.
  d.mode = mc.state == common::ControlState::kReply ? 1 : 0;
  d.subject = mc.subject;
  d.reply_from = mc.replyfrom;
  d.reply_to = mc.replyto;
  d.forward_address = mc.forwardto;
  d.module = mc.module;
  d.report = static_cast<std::uint32_t>(common::ReportOfForwardFrom(mc.forwardfrom));
  // The record keeps the report choice and the address in the one forwardfrom text. Only the
  // send-to choice makes that text an address; for the other choices the field stays empty instead
  // of showing it.
  d.send_to = d.report == kSendTo ? mc.forwardfrom : std::string();
  d.keep_copy = mc.deliver != 0;
  d.record_addresses = mc.recordreplies != 0;
  d.attach_received = mc.echomessage != 0;
  d.delete_header = mc.deleteheader != 0;
  d.no_second_reply = mc.copyreplies != 0;
  d.discard_attached = mc.datadiscard != 0;
  d.limit_size = mc.datasize_set != 0;
  // The record's size is signed and the field is not, so a negative size becomes 0 instead of
  // wrapping to a huge number.
  d.size = static_cast<std::uint32_t>(
      std::clamp<long>(mc.datasize, 0, static_cast<long>(std::numeric_limits<std::uint32_t>::max())));
}

// Only the chosen mode's values are copied; those of the other mode keep the defaults of a new
// MailboxControl. Switching from forward to reply and pressing OK therefore drops the forwarding
// address, even though the dialog still holds it.
common::MailboxControl MailboxControlDialog::Record() const {
  const Data& d = data;
  common::MailboxControl mc;
  if (d.mode == 0) {
    mc.state = common::ControlState::kForward;
    mc.forwardto = d.forward_address;
    mc.forwardfrom = common::ForwardFromOfReport(static_cast<common::ForwardReport>(d.report), d.send_to);
    mc.datadiscard = d.discard_attached ? 1 : 0;
    mc.datasize_set = d.limit_size ? 1 : 0;
    mc.datasize = static_cast<long>(d.size);
  } else {
    mc.state = common::ControlState::kReply;
    mc.replyfrom = d.reply_from;
    mc.replyto = d.reply_to;
    mc.subject = d.subject;
    mc.echomessage = d.attach_received ? 1 : 0;
    mc.deleteheader = d.delete_header ? 1 : 0;
    mc.recordreplies = d.record_addresses ? 1 : 0;
    mc.copyreplies = d.no_second_reply ? 1 : 0;
  }
  // These values apply in both modes. The autoprocess flag has no box of its own: it follows from
  // whether a module is named, so the two cannot disagree.
  mc.deliver = d.keep_copy ? 1 : 0;
  mc.module = d.module;
  mc.autoprocess = d.module.empty() ? 0 : 1;
  return mc;
}

gui::ControlStates MailboxControlDialog::States() const {
  const Data& d = data;
  gui::ControlStates s;
  // Everything governed starts disabled and later calls enable what applies, so a control missing
  // from the chosen branch ends up disabled. A new control that depends on the mode must be added
  // to kGoverned as well.
  for (std::string_view name : kGoverned) gui::SetEnabled(s, name, false);
  if (!d.enabled) return s;
  for (std::string_view name : {"mode_0", "mode_1", "keep_copy", "module_label", "module", "select"})
    gui::SetEnabled(s, name, true);
  if (d.mode == 1) {
    for (std::string_view name :
         {"subject_label", "subject", "from_label", "reply_from", "to_label", "reply_to", "edit_body",
          "edit_noreply", "view_recorded", "attach_received", "record_addresses"})
      gui::SetEnabled(s, name, true);
    // These two boxes refine the box they depend on, so each is usable only while that one is
    // ticked.
    gui::SetEnabled(s, "delete_header", d.attach_received);
    gui::SetEnabled(s, "no_second_reply", d.record_addresses);
  } else {
    for (std::string_view name : {"permit_from", "forward_label", "forward_address", "report_0", "report_1",
                                  "report_2", "report_3", "discard_attached"})
      gui::SetEnabled(s, name, true);
    gui::SetEnabled(s, "edit_from", d.permit_from);
    gui::SetEnabled(s, "send_to", d.report == kSendTo);
    gui::SetEnabled(s, "limit_size", d.discard_attached);
    // The size needs both boxes: with discard_attached ticked and limit_size clear, limit_size is
    // usable but the number and its label are not.
    gui::SetEnabled(s, "size", d.discard_attached && d.limit_size);
    gui::SetEnabled(s, "size_label", d.discard_attached && d.limit_size);
  }
  return s;
}

// The text fields of both modes are checked, whichever mode is chosen, and the first failing one
// in the order of the array is reported.
std::optional<gui::FieldError> MailboxControlDialog::OnOK(const gui::Texts& texts) const {
  const Data& d = data;
  const std::pair<const char*, const std::string*> fields[] = {
      {"forward_address", &d.forward_address}, {"send_to", &d.send_to},   {"subject", &d.subject},
      {"reply_from", &d.reply_from},           {"reply_to", &d.reply_to}, {"module", &d.module},
  };
  for (const auto& [name, value] : fields) {
    if (!common::IsOneLineValue(*value)) return gui::FieldError{name, std::string(texts(kMsgLineEnd))};
  }
  if (!d.module.empty()) {
    // The delivery agent loads a module by its file name from the program
    // folder only: a path would name another file than the one it runs.
    std::string name;
    // The module text may carry an option after the name. Only the name part is tested as a file
    // name, so the option may contain characters that a name may not.
    std::string option;
    common::SplitModuleText(d.module, name, option);
    if (!platform::IsSafeName(name)) return gui::FieldError{"module", std::string(texts(kMsgModuleFolder))};
  }
  return std::nullopt;
}

bool MailboxControlDialog::OnModuleChosen(std::string_view path, std::string_view program_folder) {
  std::error_code ec;
  // Resolving links and ".." first means the parent compared below is the folder where the file
  // really lies; a link in the program folder to a file elsewhere is refused.
  const fs::path chosen = fs::weakly_canonical(fs::path(path), ec);
  if (ec || program_folder.empty() || !fs::equivalent(chosen.parent_path(), fs::path(program_folder), ec))
    return false;
  const std::string base = chosen.filename().string();
  // The name is stored between double quotes, so a quote inside it would end the quoted part
  // early.
  if (!platform::IsSafeName(base) || base.find('"') != std::string::npos) return false;
  // The whole field is replaced, including an option typed after the former name.
  data.module = "\"" + base + "\"";
  return true;
}

void MailboxControlDialog::OnSelect(gui::Ui& ui, const gui::Texts& texts) {
  gui::FileChoice choice;
  choice.title = texts(kMcSelectTitle);
  choice.folder = program_folder;
  choice.patterns = texts(kMcModulePatterns);
  const std::optional<std::string> file = ui.ChooseFile(choice);
  // Cancelling the chooser gives no file, which leaves the module as it was and shows no message.
  if (file && !OnModuleChosen(*file, program_folder))
    ui.Message(texts(kMsgModuleFolder), gui::MessageIcon::kExclamation, {});
}

std::vector<std::string> UseTimeDialog::StartItems() {
  std::vector<std::string> items;
  for (int m = 0; m < 24 * 60; m += 30) items.push_back(Clock(m));
  return items;
}

// Each item is the last minute of a half hour, so equal positions in the two lists span one half
// hour: the first pair is 00:00 to 00:29, and the last end is 1439 minutes, "23:59".
std::vector<std::string> UseTimeDialog::EndItems() {
  std::vector<std::string> items;
  for (int m = 29; m < 24 * 60; m += 30) items.push_back(Clock(m));
  return items;
}

gui::ControlStates UseTimeDialog::States() const {
  gui::ControlStates s;
  for (std::size_t day = 0; day < 7; ++day) {
    const std::string name(kDayNames[day]);
    // A day's lists need both the overall limitation and the day's own box, while the day's box
    // needs only the limitation.
    const bool lists = data.use_limitation && data.week[day].enabled;
    gui::SetEnabled(s, name, data.use_limitation);
    gui::SetEnabled(s, name + "_start", lists);
    gui::SetEnabled(s, name + "_end", lists);
  }
  return s;
}

// Times that are not in force are not checked: with the limitation off, or for a day that is not
// ticked, OK accepts whatever text the fields hold. Days are tried from Sunday on, start before
// end.
std::optional<gui::FieldError> UseTimeDialog::OnOK(const gui::Texts& texts) const {
  if (!data.use_limitation) return std::nullopt;
  for (std::size_t day = 0; day < 7; ++day) {
    const common::UseTimeDay& d = data.week[day];
    if (!d.enabled) continue;
    if (!d.start.empty() && !common::IsUseTimeClock(d.start))
      return gui::FieldError{std::string(kDayNames[day]) + "_start", std::string(texts(kMsgClockTime))};
    if (!d.end.empty() && !common::IsUseTimeClock(d.end))
      return gui::FieldError{std::string(kDayNames[day]) + "_end", std::string(texts(kMsgClockTime))};
  }
  return std::nullopt;
}

}  // namespace orvel::manager
