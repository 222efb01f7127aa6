/*
 * Gives small sets of installed services to the boot planner and compares the start order and the
 * number of refused services with the expected ones. A single table drives the test: a case is a
 * list of plain structs, planned in one call, with nothing carried over to the next. Services that
 * do not depend on one another come out in name order, not in the order installed.
 */
#include "tools/boot_order.h"

#include <gtest/gtest.h>

namespace {
using orvel::platform::SERVICE_AUTO_START;
using orvel::platform::SERVICE_DEMAND_START;
using orvel::platform::SERVICE_DISABLED;
using orvel::tools::BootService;
using orvel::tools::PlanBootStart;
using Names = std::vector<std::string>;

TEST(BootOrder, DependenciesComeFirstAndOnlyAutomaticServicesPullThemIn) {
  struct Case {
    const char* what;
    std::vector<BootService> installed;
    Names order;
    // Only the count is compared. A needing the disabled B gives 2, a ring of two gives 2, but a
    // disabled service that nothing needs gives 0.
    std::size_t refused;
  } cases[] = {
      {"name order when nothing depends",
       {{"ORVLRS", SERVICE_AUTO_START, {}}, {"ORVLDS", SERVICE_AUTO_START, {}}},
       {"ORVLDS", "ORVLRS"},
       0},
      {"demand services stay down unless needed",
       {{"ORVLRS", SERVICE_DEMAND_START, {}}, {"ORVLPOP3S", SERVICE_AUTO_START, {}}},
       {"ORVLPOP3S"},
       0},
      {"a dependency starts first, whatever its own start type",
       {{"A", SERVICE_AUTO_START, {"orvlds"}}, {"ORVLDS", SERVICE_DEMAND_START, {}}},
       {"ORVLDS", "A"},
       0},
      {"a chain",
       {{"A", SERVICE_AUTO_START, {"B"}}, {"B", SERVICE_AUTO_START, {"C"}}, {"C", SERVICE_AUTO_START, {}}},
       {"C", "B", "A"},
       0},
      {"a shared dependency starts once",
       {{"A", SERVICE_AUTO_START, {"C"}}, {"B", SERVICE_AUTO_START, {"C"}}, {"C", SERVICE_DEMAND_START, {}}},
       {"C", "A", "B"},
       0},
      {"a dependency that is no service (the network) counts as met",
       {{"ORVLRS", SERVICE_AUTO_START, {"Tcpip"}}},
       {"ORVLRS"},
       0},
      {"a disabled dependency keeps its dependant down",
       {{"A", SERVICE_AUTO_START, {"B"}}, {"B", SERVICE_DISABLED, {}}, {"C", SERVICE_AUTO_START, {}}},
       {"C"},
       2},
      {"a ring starts none of its members, the rest still start",
       {{"A", SERVICE_AUTO_START, {"B"}}, {"B", SERVICE_AUTO_START, {"A"}}, {"C", SERVICE_AUTO_START, {}}},
       {"C"},
       2},
      {"a service depending on itself", {{"A", SERVICE_AUTO_START, {"a"}}}, {}, 1},
      {"disabled services never start", {{"A", SERVICE_DISABLED, {}}}, {}, 0},
  };
  for (const Case& c : cases) {
    // Names match without regard to case: the dependency "orvlds" finds ORVLDS, and "a" makes A
    // depend on itself.
    const auto plan = PlanBootStart(c.installed);
    EXPECT_EQ(plan.order, c.order) << c.what;
    EXPECT_EQ(plan.refused.size(), c.refused) << c.what;
  }
}

}  // namespace
