/*
 * Stores a wxFileHistory in a local config file whose path is fixed at construction. Load() and
 * Save() each open the file anew, with wx's log messages silenced.
 */
#include "gui/wx/recent_files_profile.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>

#include "gui/wx/wx_text.h"

namespace orvel::gui::wx {
namespace {

constexpr const char* kGroup = "/Recent File List";

std::string ConfigFolder() {
  // A relative value such as "conf" fails the test for a leading slash and falls back to
  // ~/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  return Utf8(wxGetHomeDir()) + "/.config";
}

}  // namespace

RecentFilesProfile::RecentFilesProfile(const std::string& key, const std::string& program,
                                       std::size_t entries)
    : path_(ConfigFolder() + "/" + key + "/" + program + ".conf"), files_(entries) {}

void RecentFilesProfile::Load() {
  // A broken profile is no reason for a message box: it reads as empty.
  const wxLogNull quiet;
  wxFileConfig config(wxEmptyString, wxEmptyString, Wx(path_), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  config.SetPath(kGroup);
  files_.Load(config);
}

void RecentFilesProfile::Save() {
  const wxLogNull quiet;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  wxFileConfig config(wxEmptyString, wxEmptyString, Wx(path_), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  // Clears the old names first, so that none is left behind from a longer earlier list.
  config.DeleteGroup(kGroup);
  config.SetPath(kGroup);
  files_.Save(config);
  config.Flush();
}

}  // namespace orvel::gui::wx
