// tallyra: the log analyzer's console program. Counts the mail services'
// daily logs of one type (or all nine) for a day or a range of days and
// writes Tallyra.txt and the report (Tallyrawin.html or Tallyrawin.txt)
// into the current folder.
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "logreport/analyzer_options.h"
#include "logreport/analyzer_run.h"
#include "logreport/day_number.h"
#include "logreport/report_viewer.h"
#include "platform/root/root.h"

int main(int argc, char** argv) {
  using namespace orvel::logreport;
  orvel::platform::InitRoot();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const AnalyzerOptions options = ParseAnalyzerOptions(args, Yesterday(std::time(nullptr)));
  if (options.help) {
    for (const std::string& line : UsageLines()) std::cout << line << '\n';
    return 0;
  }
  std::error_code ec;
  AnalyzerSetup setup = AnalyzerSetupFromRegistry(std::filesystem::current_path(ec));
  setup.open_viewer = [](const std::string& target) { OpenInViewer(target); };
  const int rc = RunAnalyzer(options, setup, std::cout);
  std::cout.flush();
  return rc;
}
