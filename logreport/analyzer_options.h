// The analyzer's command line. Each argument is taken by its second
// character (the first, normally "-", is not tested); the rest of it is the
// option's value:
//   -l<type>  log type 1 to 9 (anything else: all nine)
//   -m<mode>  0 address, 1 IP, 2 ten-minute slots
//   -o<day>   one day yyyymmdd, or a range <from>-<to> (either may be empty)
//   -n        yesterday
//   -v<n>     0 HTML report, any other number text report
//   -p<n>     usage percentage at which a mailbox is marked
//   -a        run the alert program for marked mailboxes
//   -d        print the report on the console instead of opening it
//   -h, -H, -?  the usage lines
#pragma once

#include <string>
#include <vector>

namespace orvel::logreport {

struct AnalyzerOptions {
  int log_type = 0;
  int mode = 0;
  std::string day;  // empty: the range from..to (or all days)
  std::string from;
  std::string to;
  int kind = 0;
  int percent = 0;
  bool alert = false;
  bool display = false;
  bool help = false;
};

// `yesterday` is the day -n stands for; the front end, which knows no -n,
// passes `accept_yesterday` false.
AnalyzerOptions ParseAnalyzerOptions(const std::vector<std::string>& args, unsigned long yesterday,
                                     bool accept_yesterday = true);

// The lines -h prints.
const std::vector<std::string>& UsageLines();

}  // namespace orvel::logreport
