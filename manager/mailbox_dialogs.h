// The dialogs of the mailbox commands: "Mail Control(ZEB.CTL)", which edits
// the delivery agent's per-mailbox control file, and "Use Time", which
// edits the hours in which the mailbox may be used. Both move values
// between the dialog's fields and the records of the modules that own the
// files (common/mailbox_control, common/use_time), so what the dialog
// shows is what the services read and what it writes means to them what
// the fields say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_control.h"
#include "common/mailbox/use_time.h"
#include "gui/dialog_model.h"
#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::manager {

class MailboxControlDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "MailboxControl"; }

  // Non-forward report choices: what ForwardFrom holds.
  enum Report : std::uint32_t { kPostmaster = 0, kDeliveryOrigin = 1, kDiscard = 2, kSendTo = 3 };
  static constexpr std::size_t kMaxText = 256;

  struct Data {
    bool enabled = false;
    std::uint32_t mode = 0;  // 0 forward, 1 reply
    bool permit_from = false;
    std::string forward_address;
    std::uint32_t report = kPostmaster;
    std::string send_to;
    bool discard_attached = false;
    bool limit_size = false;
    std::uint32_t size = 0;
    std::string subject;
    std::string reply_from;
    std::string reply_to;
    bool attach_received = false;
    bool delete_header = false;
    bool record_addresses = false;
    bool no_second_reply = false;
    bool keep_copy = true;
    std::string module;
    std::string account;  // shown only
    std::string folder;   // shown only
  } data;

  // Opens a file of the mailbox (by its name) in the text editor; set by
  // the command that runs the dialog.
  std::function<void(std::string_view name)> edit_file;
  // Where "Select" looks for add-in modules, ending "/".
  std::string program_folder;

  // The values of an existing control file ("Enable" set).
  void Load(const common::MailboxControl& mc);
  // The record that OK writes while "Enable" is set.
  [[nodiscard]] common::MailboxControl Record() const;

  // The enabling rules for the values as they are now.
  [[nodiscard]] gui::ControlStates States() const;
  // OK: a value that would be written with a line end, or an add-in module
  // that is not a plain file name, is refused and the dialog stays open.
  [[nodiscard]] std::optional<gui::FieldError> OnOK(const gui::Texts& texts) const;
  // "Select": the chosen file becomes the module, in double quotes, when it
  // lies directly in the program folder; false (nothing changed) otherwise.
  bool OnModuleChosen(std::string_view path, std::string_view program_folder);
  // "Select" itself: the file chooser in the program folder, then the
  // choice taken or refused with a message.
  void OnSelect(gui::Ui& ui, const gui::Texts& texts);
  // The editing buttons.
  void OnEditFile(std::string_view name) const {
    if (edit_file) edit_file(name);
  }
};

class UseTimeDialog : public gui::DialogModel {
 public:
  [[nodiscard]] std::string_view WindowName() const override { return "UseTime"; }

  // Control names of the days, Sunday first ("<day>", "<day>_start",
  // "<day>_end").
  static constexpr std::string_view kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

  struct Data {
    bool use_limitation = false;
    common::UseTimeWeek week;
  } data;

  // The 48 items of the start lists ("00:00" … "23:30") and of the end
  // lists ("00:29" … "23:59").
  static std::vector<std::string> StartItems();
  static std::vector<std::string> EndItems();

  [[nodiscard]] gui::ControlStates States() const;
  // OK: every time of a chosen day is empty or a clock time; a refusal puts
  // the focus on the first other one.
  [[nodiscard]] std::optional<gui::FieldError> OnOK(const gui::Texts& texts) const;
};

}  // namespace orvel::manager
