// One run of the analyzer: the scan of the chosen log type (or of all
// nine) into the work file Tallyra.txt, the report written from it, and the
// report shown (printed on the console in display mode, else opened in the
// viewer). The console program and the front end run the same code; the
// front end's run differs in where its files live and in its report style.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "logreport/analyzer_options.h"
#include "logreport/front_strings.h"

namespace orvel::logreport {

struct AnalyzerSetup {
  std::string spool;  // the expanded spool folder, ending with "/"
  bool clustering = false;
  // The folder of Tallyra.txt, the report, and alert.ini.
  std::filesystem::path folder;
  // The front end's run: report Tallyrawin.html in its style whatever -v
  // says; -v non-zero opens the work file instead of the report.
  bool front_end = false;
  Language language = Language::kEnglish;
  // Starts the viewer on a file path or a file:// URL without waiting.
  std::function<void(const std::string& target)> open_viewer;
};

inline constexpr std::string_view kWorkFileName = "Tallyra.txt";
inline constexpr std::string_view kHtmlReportName = "Tallyrawin.html";
inline constexpr std::string_view kTextReportName = "Tallyrawin.txt";

// `Clustering` and `MailSpoolDir` as the services read them (an empty or
// missing spool setting is the services' default).
AnalyzerSetup AnalyzerSetupFromRegistry(const std::filesystem::path& folder);

// Runs the analysis; always 0, as the program's exit status (a work file
// that cannot be created ends the run with nothing written; a report that
// cannot be written is said on `console` and not shown).
int RunAnalyzer(const AnalyzerOptions& options, const AnalyzerSetup& setup, std::ostream& console);

}  // namespace orvel::logreport
