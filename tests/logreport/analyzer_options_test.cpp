#include "logreport/analyzer_options.h"

#include <gtest/gtest.h>

namespace orvel::logreport {
namespace {

// The options that differ from their defaults, in a fixed order.
std::string Summary(const AnalyzerOptions& o) {
  std::string out;
  auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
  if (o.help) add("help");
  if (o.log_type != 0) add("l" + std::to_string(o.log_type));
  if (o.mode != 0) add("m" + std::to_string(o.mode));
  if (!o.day.empty()) add("day=" + o.day);
  if (!o.from.empty()) add("from=" + o.from);
  if (!o.to.empty()) add("to=" + o.to);
  if (o.kind != 0) add("v" + std::to_string(o.kind));
  if (o.percent != 0) add("p" + std::to_string(o.percent));
  if (o.alert) add("a");
  if (o.display) add("d");
  return out;
}

TEST(AnalyzerOptionsTest, OptionsByTheirSecondCharacter) {
  struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, ""},
      // the batch form
      {{"-n", "-d", "-v1", "-m0", "-l5"}, "l5 day=20240229 v1 d"},
      {{"/L2", "xm1", "-O20240301"}, "l2 m1 day=20240301"},
      {{"-o20240301-20240314", "-l7"}, "l7 from=20240301 to=20240314"},
      {{"-o-20240314"}, "to=20240314"},
      {{"-o20240301-"}, "from=20240301"},
      {{"-p80", "-a", "-l9", "-o20240301"}, "l9 day=20240301 p80 a"},
      // the front end's seven arguments, with empty texts
      {{"", "-l2", "-o20240301", "-m0", "-v0", "-p80", ""}, "l2 day=20240301 p80"},
      {{"-?", "-l3"}, "help"},
      {{"-H"}, "help"},
      {{"-lx", "-m", "-z9"}, ""},
      // a day text ends at a control character
      {{"-o2024\n0301"}, "day=2024"},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const auto& a : c.args) args += "[" + a + "]";
    EXPECT_EQ(Summary(ParseAnalyzerOptions(c.args, 20240229)), c.want) << args;
  }
  // The front end knows no -n.
  EXPECT_EQ(ParseAnalyzerOptions({"-n"}, 20240229, false).day, "");
}

}  // namespace
}  // namespace orvel::logreport
