/*
 * Runs the analysis in two steps joined by a work file: the scans write into it, then WriteReport
 * makes the report from it. A Run carries the options, the setup and the open stream to
 * AnalyzeLogType, and brings back the section types and the mailbox mark that the report's style
 * needs. The report is shown only when WriteReport succeeded.
 */
#include "logreport/analyzer_run.h"

#include <fstream>
#include <vector>

#include "common/settings/admin_settings.h"
#include "logreport/log_scan.h"
#include "logreport/log_types.h"
#include "logreport/mailbox_usage.h"
#include "logreport/report_writer.h"
#include "platform/files/text_file.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

// Holds references and a pointer to the local work stream, so it must not outlive the RunAnalyzer
// call that makes it.
struct Run {
  const AnalyzerOptions& options;
  const AnalyzerSetup& setup;
  std::ostream& console;
  ScanRun scan;
  std::string mailbox_mark;
};

void AnalyzeLogType(Run& run, int type) {
  const std::string folder = run.setup.spool + std::string(LogFolderName(type)) + "/";
  const AnalyzerOptions& o = run.options;
  // An empty day selects the range, and this test comes before the clustering cases, which are
  // reached only with a day set.
  if (o.day.empty()) {
    ScanLogRange(run.scan, type, folder, o.from, o.to);
    return;
  }
  if (o.display) run.console << "n = " << type << '\n';
  if (run.setup.clustering && type == kInbox) {
    UsageOptions usage;
    usage.percent = o.percent;
    usage.alert = o.alert;
    usage.display = o.display;
    usage.alert_ini = (run.setup.folder / "alert.ini").string();
    run.mailbox_mark = WriteUsageReport(run.setup.spool, usage, *run.scan.work, run.console);
    run.scan.section_types[run.mailbox_mark + "*"] = kInbox;
    return;
  }
  if (run.setup.clustering && type >= kAcceptLog && type <= kFailLog) {
    // With clustering these logs lie in one folder per computer, so the same day is scanned in
    // each.
    for (const std::string& computer : ComputerFolders(folder)) ScanLogDay(run.scan, type, computer, o.day);
    return;
  }
  ScanLogDay(run.scan, type, folder, o.day);
}

void PrintFile(const fs::path& file, std::ostream& console) {
  std::vector<std::string> lines;
  platform::ReadTextLines(file, lines);
  for (const std::string& line : lines) console << line << '\n';
}

}  // namespace

AnalyzerSetup AnalyzerSetupFromRegistry(const fs::path& folder) {
  AnalyzerSetup setup;
  // `Clustering` and the spool as every administration program reads them
  // (always from the registry store).
  const common::AdminSettings settings = common::AdminSettings::Start();
  setup.clustering = settings.clustering() != 0;
  setup.spool = settings.spool_root();
  setup.folder = folder;
  return setup;
}

int RunAnalyzer(const AnalyzerOptions& options, const AnalyzerSetup& setup, std::ostream& console) {
  const fs::path work_file = setup.folder / kWorkFileName;
  std::ofstream work(work_file, std::ios::binary | std::ios::trunc);
  if (!work) return 0;

  Run run{options, setup, console, ScanRun{}, std::string()};
  run.scan.mode = CountModeOf(options.mode);
  run.scan.clustering = setup.clustering;
  run.scan.work = &work;
  // With nine types, -l3 scans type 3 alone, while 0 or 12 is outside the range and scans them
  // all.
  if (options.log_type >= 1 && options.log_type <= kLastLogType) {
    AnalyzeLogType(run, options.log_type);
  } else {
    for (int type = 1; type <= kLastLogType; ++type) AnalyzeLogType(run, type);
  }
  // Closing flushes the stream; WriteReport gets the file by its path and could miss text still
  // buffered here.
  work.close();

  ReportStyle style;
  style.front_end = setup.front_end;
  style.language = setup.language;
  // The front end gets HTML for each `kind`; there a non-zero kind changes only what the viewer
  // opens.
  style.form = (options.kind == 0 || setup.front_end) ? ReportForm::kHtml : ReportForm::kText;
  style.percent = options.percent;
  style.log_type = options.log_type >= 1 && options.log_type <= kLastLogType ? options.log_type : 0;
  style.mailbox_mark = run.mailbox_mark;
  style.section_types = std::move(run.scan.section_types);
  const fs::path report =
      setup.folder / (style.form == ReportForm::kHtml ? kHtmlReportName : kTextReportName);
  if (!WriteReport(work_file, report, style)) {
    // Nothing to show: a report left from an earlier run is not this one.
    console << "The report could not be written: " << report.string() << '\n';
    return 0;
  }

  // Display mode wins over the viewer, and an unset viewer is passed over because calling an empty
  // std::function throws.
  if (options.display) {
    PrintFile(report, console);
  } else if (setup.open_viewer) {
    if (setup.front_end && options.kind != 0) {
      setup.open_viewer(work_file.string());
    } else if (style.form == ReportForm::kHtml) {
      setup.open_viewer("file://" + report.string());
    } else {
      setup.open_viewer(report.string());
    }
  }
  return 0;
}

}  // namespace orvel::logreport
