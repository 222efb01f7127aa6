// A program's profile in the user's own settings and the list of recently
// used files it keeps: the file "<config>/<key>/<program>.conf", where
// <config> is $XDG_CONFIG_HOME (an absolute path) or else ~/.config, with
// the list in its group "Recent File List". The program loads it when it
// starts and writes it back when it ends, so names put there survive a run
// even while the program offers no file command that would add one.
#pragma once

#include <wx/filehistory.h>

#include <cstddef>
#include <string>

namespace orvel::gui::wx {

class RecentFilesProfile {
 public:
  // `entries`: the most names the list keeps.
  RecentFilesProfile(const std::string& key, const std::string& program, std::size_t entries);

  // The list as the profile holds it; a missing or unreadable profile gives
  // an empty one.
  void Load();
  // Writes the list back, making the profile's folder when missing; a
  // profile that cannot be written is left as it was.
  void Save();

  [[nodiscard]] const wxFileHistory& files() const { return files_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  wxFileHistory files_;
};

}  // namespace orvel::gui::wx
