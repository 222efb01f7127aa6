/*
 * Orders services by a depth-first walk over their dependencies: a service is appended once
 * everything it needs has been placed. A disabled service, a ring or a refused dependency moves
 * the service to the refused list instead. Marks shared by all visits keep a service from being
 * placed or reported twice.
 */
#include "tools/boot_order.h"

#include <map>
#include <set>

#include "platform/text/ascii_case.h"

namespace orvel::tools {
namespace {

using platform::NoCaseLess;

// kNone must stay the zero value, because marks_[name] creates a missing entry as zero.
enum class Mark { kNone, kVisiting, kDone, kRefused };

class Planner {
 public:
  // The map points into `installed`, which must outlive the planner; of two equal names the first
  // is kept.
  explicit Planner(const std::vector<BootService>& installed) {
    for (const BootService& s : installed) services_.emplace(s.name, &s);
  }

  BootPlan Run() {
    for (const auto& [name, service] : services_) {
      if (service->start_type == platform::SERVICE_AUTO_START) Visit(*service);
    }
    return std::move(plan_);
  }

 private:
  // true when `service` is (or already was) placed in the order.
  bool Visit(const BootService& service) {
    Mark& mark = marks_[service.name];
    if (mark == Mark::kDone) return true;
    if (mark == Mark::kRefused) return false;
    // If A needs B and B needs A, the second visit to A lands here and refuses A, then B is
    // refused for depending on A; back in A, Refuse finds the mark set and adds no second line.
    if (mark == Mark::kVisiting) {
      Refuse(service, "its dependencies form a ring");
      return false;
    }
    if (service.start_type == platform::SERVICE_DISABLED) {
      Refuse(service, "it is disabled");
      return false;
    }
    mark = Mark::kVisiting;
    for (const std::string& dependency : service.dependencies) {
      const auto it = services_.find(dependency);
      if (it == services_.end()) continue;  // a facility of the system
      if (!Visit(*it->second)) {
        Refuse(service, "it depends on " + it->second->name + ", which cannot start");
        return false;
      }
    }
    marks_[service.name] = Mark::kDone;
    plan_.order.push_back(service.name);
    return true;
  }

  void Refuse(const BootService& service, const std::string& why) {
    Mark& mark = marks_[service.name];
    if (mark == Mark::kRefused) return;
    mark = Mark::kRefused;
    plan_.refused.push_back(service.name + ": not started, " + why);
  }

  std::map<std::string, const BootService*, NoCaseLess> services_;
  std::map<std::string, Mark, NoCaseLess> marks_;
  BootPlan plan_;
};

}  // namespace

BootPlan PlanBootStart(const std::vector<BootService>& installed) { return Planner(installed).Run(); }

}  // namespace orvel::tools
