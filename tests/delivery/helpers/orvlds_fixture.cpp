// orvlds with the test-only delivery steps of fixture_steps.h, for the
// crash tests: ORVEL_FIXTURE_BOXES names the folder of delivered copies,
// ORVEL_FIXTURE_RESULTS holds "domain=code" pairs separated by commas, and
// ORVEL_FIXTURE_REPORTS=real puts the real report writer in place of the
// fixture's.
#include <cstdlib>
#include <sstream>

#include "delivery/agent_program.h"
#include "delivery/report.h"
#include "tests/delivery/fixture_steps.h"

int main(int argc, char** argv) {
  using namespace orvel::delivery;
  static fixture::Config config;
  static fixture::Recorder recorder;
  if (const char* boxes = std::getenv("ORVEL_FIXTURE_BOXES")) config.boxes = boxes;
  if (const char* results = std::getenv("ORVEL_FIXTURE_RESULTS")) {
    std::stringstream list(results);
    for (std::string item; std::getline(list, item, ',');) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      config.remote_results[fixture::LowerText(item.substr(0, eq))] = std::atoi(item.c_str() + eq + 1);
    }
  }
  DeliverySteps steps = fixture::MakeSteps(&config, &recorder);
  if (const char* reports = std::getenv("ORVEL_FIXTURE_REPORTS"); reports && std::string(reports) == "real") {
    steps.report = MakeReportStep();
  }
  InstallSteps(steps);
  return RunDeliveryAgent(argc, argv);
}
