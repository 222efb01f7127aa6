// What a controller of a windowed program asks of the user interface. The
// controllers hold the logic (what is read, checked, written, started);
// this interface only shows and asks. The wx implementation draws real
// windows; tests use a scripted one that answers from a table and records
// what was shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dialog_model.h"

namespace orvel::gui {

enum class MessageIcon { kNone, kInformation, kExclamation, kError, kQuestion };

// A running progress display; it ends when the object goes away.
class Progress {
 public:
  virtual ~Progress() = default;
  // value from 0 to the maximum given at the start. Returns false when the
  // user asked to cancel (where the display offers that).
  virtual bool Update(int value, std::string_view text) = 0;
};

struct FileChoice {
  std::string title;
  std::string folder;    // where the chooser opens; empty: the current folder
  std::string file;      // preset file name
  std::string patterns;  // e.g. "Text files (*.txt)|*.txt|All files (*)|*"
  bool save = false;     // a file to write (asks before replacing one)
};

class Ui {
 public:
  virtual ~Ui() = default;

  // A message with an OK button. An empty caption is the program's title.
  virtual void Message(std::string_view text, MessageIcon icon = MessageIcon::kExclamation,
                       std::string_view caption = {}) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool Question(std::string_view text, MessageIcon icon = MessageIcon::kQuestion,
                        std::string_view caption = {}) = 0;
  // A masked entry with OK and Cancel; nullopt for Cancel.
  virtual std::optional<std::string> Password(std::string_view caption, std::string_view label) = 0;
  // A file or folder chosen by the user; nullopt when none was chosen.
  virtual std::optional<std::string> ChooseFile(const FileChoice& choice) = 0;
  virtual std::optional<std::string> ChooseFolder(std::string_view title, std::string_view start) = 0;
  virtual std::unique_ptr<Progress> StartProgress(std::string_view title, std::string_view text,
                                                  int maximum) = 0;
  // Starts a program (argv[0] an absolute path) on its own, without waiting;
  // false when it could not be started.
  virtual bool Launch(const std::vector<std::string>& argv) = 0;
  // Runs a dialog or sheet modally; true when it was closed with OK.
  virtual bool RunDialog(DialogModel& dialog) = 0;
};

}  // namespace orvel::gui
