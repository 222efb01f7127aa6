// milter.ini: the filter lines in the notation of INPUT_MAIL_FILTER
// definitions, their socket, failure flag and time-outs, and the file read
// line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "receiver/milter_config.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;

namespace {

// Feeds single milter.ini lines to ParseMilterLine and compares the spec it fills, then checks the
// rules applied to a spec afterwards and the reading of a whole file. The parser records what a
// line says; FailMode and EffectiveMs give it meaning later, which is why the table tells a
// time-out not written from a written 0.
struct Line {
  const char* text;
  bool defines;
  const char* family;
  const char* port;
  const char* host;
  const char* flag;
  long long connect_ms, send_ms, read_ms, eom_ms;  // -1: not given
};

TEST(MilterConfig, FilterLines) {
  // Time-outs are kept in milliseconds and a number without a unit counts as seconds, so R:2m
  // gives 120000 and R:10 gives 10000. Host names come out in lower case; a local socket has its
  // path in port and no host.
  const std::vector<Line> cases = {
      {"INPUT_MAIL_FILTER(`filter1', `S=inet:8891@127.0.0.1, F=T, T=C:5s;S:10s;R:2m;E:5m')", true, "inet",
       "8891", "127.0.0.1", "t", 5000, 10000, 120000, 300000},
      {"input_mail_filter(\"spam\", \"s=inet6:3333@[::1], f=r\")", true, "inet6", "3333", "::1", "r", -1, -1,
       -1, -1},
      // "inet6" only where the line says "s=inet6" in full.
      {"INPUT_MAIL_FILTER(`x', `S= inet6:1@h')", true, "", "", "", "", -1, -1, -1, -1},
      {"INPUT_MAIL_FILTER(`x', `S=inet:25@Mail.Example.TEST')", true, "inet", "25", "mail.example.test", "",
       -1, -1, -1, -1},
      // The filter's name is no equate.
      {"INPUT_MAIL_FILTER(`s=inet:9@evil', `S=inet:1@h, T=R:10')", true, "inet", "1", "h", "", -1, -1, 10000,
       -1},
      {"INPUT_MAIL_FILTER(`x', `S=inet:1@h, F=Q')", true, "inet", "1", "h", "q", -1, -1, -1, -1},
      {"INPUT_MAIL_FILTER(`x', `S=inet:1@h, T=E:0')", true, "inet", "1", "h", "", -1, -1, -1, 0},
      {"  INPUT_MAIL_FILTER(`x', `S=local:/run/f.sock')", true, "local", "/run/f.sock", "", "", -1, -1, -1,
       -1},
      {"# INPUT_MAIL_FILTER(`x', `S=inet:1@h')", false, "", "", "", "", -1, -1, -1, -1},
      {"define(`confMILTER_MACROS_CONNECT', `j')", false, "", "", "", "", -1, -1, -1, -1},
      {"", false, "", "", "", "", -1, -1, -1, -1},
  };
  for (const Line& c : cases) {
    MilterFilterSpec spec;
    ASSERT_EQ(ParseMilterLine(c.text, spec), c.defines) << c.text;
    if (!c.defines) continue;
    EXPECT_EQ(spec.family, c.family) << c.text;
    EXPECT_EQ(spec.port, c.port) << c.text;
    EXPECT_EQ(spec.host, c.host) << c.text;
    EXPECT_EQ(spec.fail_flag, c.flag) << c.text;
    // Same order as the values in want. A -1 there means the time-out was not written, while 0
    // means it was.
    const MilterTimeout* timeouts[] = {&spec.connect, &spec.send, &spec.read, &spec.end_of_message};
    const long long want[] = {c.connect_ms, c.send_ms, c.read_ms, c.eom_ms};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(timeouts[i]->given, want[i] >= 0) << c.text << " time-out " << i;
      if (want[i] >= 0) {
        EXPECT_EQ(timeouts[i]->ms, want[i]) << c.text << " time-out " << i;
      }
    }
  }
}

TEST(MilterConfig, FailureFlagAndDefaults) {
  MilterFilterSpec spec;
  spec.fail_flag = "t";
  EXPECT_EQ(spec.FailMode(), 't');
  spec.fail_flag = "reject";
  EXPECT_EQ(spec.FailMode(), 'r');
  // The parser keeps an unknown letter as it stands; it turns into 0 only when the mode is asked
  // for.
  spec.fail_flag = "q";
  EXPECT_EQ(spec.FailMode(), 0);
  // Not written: the notation's defaults; written as 0: no time-out.
  EXPECT_EQ(EffectiveMs(MilterTimeout{}, kDefaultReadMs), 10000);
  EXPECT_EQ(EffectiveMs(MilterTimeout{true, 0}, kDefaultReadMs), 0);
  long long ms = 0;
  EXPECT_FALSE(ParseMilterTimeout("m", ms));
}

TEST(MilterConfig, FileKeepsOrderAndCutsLongLines) {
  test::ScratchRoot root;
  const std::filesystem::path path = root.path() / "milter.ini";
  {
    // The block closes the stream, so the text is in the file before ReadMilterIni opens it.
    std::ofstream out(path, std::ios::binary);
    out << "; filters\r\n"
        << "INPUT_MAIL_FILTER(`a', `S=inet:1@h1')\r\n"
        // The line is read up to 254 bytes: the T= equate lies beyond.
        << "INPUT_MAIL_FILTER(`" << std::string(240, 'n') << "', `S=inet:2@h2, T=R:1s')\r\n"
        << "INPUT_MAIL_FILTER(`c', `S=inet:3@h3')";
  }
  const std::vector<MilterFilterSpec> filters = ReadMilterIni(path);
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].port, "1");
  // The 19 bytes before the name and its 240 letters already pass 254, so the cut falls inside the
  // name and the S= equate is lost too. The line still yields a filter, and its remainder does not
  // turn into another.
  EXPECT_EQ(filters[1].port, "");
  EXPECT_FALSE(filters[1].read.given);
  EXPECT_EQ(filters[2].host, "h3");
  EXPECT_TRUE(ReadMilterIni(root.path() / "missing.ini").empty());
}

}  // namespace
