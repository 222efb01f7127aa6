// A Ui for tests of the windowed programs' controllers: it answers from
// scripts the test sets up and records everything the user would have seen,
// in order, as lines a test compares:
//   "message: <text>"            a message (its caption when one is given:
//                                "message [<caption>]: <text>")
//   "question: <text> -> yes|no"
//   "password: <caption> -> <entry>|cancel"
//   "folder: <title> -> <path>|cancel", "file: ..." likewise
//   "progress: <title>: <text>"
//   "launch: <argv joined by blanks>"
//   "dialog: <window name> -> ok|cancel"
// Dialogs are answered by a handler per window name, which may change the
// model the way the user would (its data, its commands) and returns OK or
// Cancel; a dialog without a handler is cancelled.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"

namespace orvel::test {

class ScriptedUi : public gui::Ui {
 public:
  std::vector<std::string> seen;

  // Answers, taken in order; an empty queue answers No / Cancel.
  std::deque<bool> questions;
  std::deque<std::optional<std::string>> passwords;
  std::deque<std::optional<std::string>> folders;
  std::deque<std::optional<std::string>> files;
  std::map<std::string, std::function<bool(gui::DialogModel&)>, std::less<>> dialogs;
  bool launch_result = true;

  void Message(std::string_view text, gui::MessageIcon, std::string_view caption) override {
    seen.push_back(caption.empty() ? "message: " + std::string(text)
                                   : "message [" + std::string(caption) + "]: " + std::string(text));
  }
  bool Question(std::string_view text, gui::MessageIcon, std::string_view) override {
    const bool yes = Take(questions, false);
    seen.push_back("question: " + std::string(text) + (yes ? " -> yes" : " -> no"));
    return yes;
  }
  std::optional<std::string> Password(std::string_view caption, std::string_view) override {
    const std::optional<std::string> entry = Take(passwords, std::optional<std::string>());
    seen.push_back("password: " + std::string(caption) + " -> " + entry.value_or("cancel"));
    return entry;
  }
  std::optional<std::string> ChooseFile(const gui::FileChoice& choice) override {
    const std::optional<std::string> file = Take(files, std::optional<std::string>());
    seen.push_back("file: " + choice.title + " -> " + file.value_or("cancel"));
    return file;
  }
  std::optional<std::string> ChooseFolder(std::string_view title, std::string_view) override {
    const std::optional<std::string> folder = Take(folders, std::optional<std::string>());
    seen.push_back("folder: " + std::string(title) + " -> " + folder.value_or("cancel"));
    return folder;
  }
  std::unique_ptr<gui::Progress> StartProgress(std::string_view title, std::string_view text, int) override {
    seen.push_back("progress: " + std::string(title) + ": " + std::string(text));
    return nullptr;
  }
  bool Launch(const std::vector<std::string>& argv) override {
    std::string line = "launch:";
    for (const std::string& a : argv) line += " " + a;
    seen.push_back(line);
    return launch_result;
  }
  bool RunDialog(gui::DialogModel& dialog) override {
    const auto it = dialogs.find(dialog.WindowName());
    const bool ok = it != dialogs.end() && it->second(dialog);
    seen.push_back("dialog: " + std::string(dialog.WindowName()) + (ok ? " -> ok" : " -> cancel"));
    return ok;
  }

  // A handler typed for its model class.
  template <class Model>
  void OnDialog(std::string name, std::function<bool(Model&)> handler) {
    dialogs[std::move(name)] = [handler](gui::DialogModel& m) { return handler(dynamic_cast<Model&>(m)); };
  }

 private:
  template <class T>
  static T Take(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

}  // namespace orvel::test
