/*
 * Starts the desktop's opener through the search path; success means that it was started, not that
 * the report was shown.
 */
#include "logreport/report_viewer.h"

#include <filesystem>

#include "platform/process/detached.h"

namespace orvel::logreport {

bool OpenInViewer(const std::string& target) {
  platform::DetachedOptions options;
  options.argv = {"xdg-open", target};
  options.search_path = true;
  std::error_code ec;
  options.working_dir = std::filesystem::current_path(ec);
  return platform::StartDetached(options) > 0;
}

}  // namespace orvel::logreport
