// The table formats of the watcher: ipwatch.dat options, svr.dat checks and
// mirror.dat pairs, and the line limit of the table reader.
#include "takeover/watch_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "takeover/folder_mirror.h"
#include "takeover/service_table.h"

namespace orvel::takeover {
namespace {

struct OptionCase {
  const char* line;
  const char* partner;
  const char* partner_name;
  const char* address;
  const char* connection;
  const char* mask;
  long number;
};

TEST(WatchTable, GetOption) {
  const std::string long_value(300, 'x');
  const OptionCase cases[] = {
      // Only -c= and -i=: the defaults for the rest.
      {"-c=\\\\nodeb -i=192.168.0.2", "\\\\nodeb", "nodeb", "192.168.0.2", "", "255.255.255.0", 60},
      // Letters in either case; -t= is read and changes nothing else.
      {"-C=\\\\nodeb -I=10.0.0.1 -F=eth1 -M=255.255.0.0 -T=5", "\\\\nodeb", "nodeb", "10.0.0.1", "eth1",
       "255.255.0.0", 5},
      // Values may hold blanks, not " -"; blanks before the next option go.
      {"-f=Local Area Connection  -i=10.0.0.1", "", "", "10.0.0.1", "Local Area Connection", "255.255.255.0",
       60},
      {"-i=10.0.0.1 -x=unknown -i=10.0.0.2", "", "", "10.0.0.2", "", "255.255.255.0", 60},
      // The "=" is not tested: the value starts at the fourth character.
      {"-i:10.0.0.3", "", "", "10.0.0.3", "", "255.255.255.0", 60},
      // Not an option: ignored.
      {"i=10.0.0.1 junk", "", "", "", "", "255.255.255.0", 60},
      {"", "", "", "", "", "255.255.255.0", 60},
      // A partner of two characters or less has no name.
      {"-c=\\\\ -i=1.2.3.4", "\\\\", "", "1.2.3.4", "", "255.255.255.0", 60},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> trace;
    const WatchLine line = GetOption(c.line, &trace);
    EXPECT_EQ(line.partner, c.partner) << c.line;
    EXPECT_EQ(line.PartnerName(), c.partner_name) << c.line;
    EXPECT_EQ(line.address, c.address) << c.line;
    EXPECT_EQ(line.connection, c.connection) << c.line;
    EXPECT_EQ(line.mask, c.mask) << c.line;
    EXPECT_EQ(line.number, c.number) << c.line;
    EXPECT_EQ(trace.back(), "GetOption() end.");
  }
  // A value longer than its field is cut to 255 characters.
  EXPECT_EQ(GetOption("-f=" + long_value).connection, std::string(255, 'x'));
}

TEST(WatchTable, LinesAreCutNotSplit) {
  std::string templ = "/tmp/ktab-XXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::filesystem::path path = std::filesystem::path(templ) / "ipwatch.dat";
  std::ofstream(path, std::ios::binary)
      << "-i=10.0.0.1 -f=" << std::string(2000, 'a') << " -i=10.9.9.9\r\n-i=10.0.0.2\n";
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTableLines(path, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), kTableLineLimit);
  // The rest of a long line never becomes a line of its own.
  EXPECT_EQ(GetOption(lines[0]).address, "10.0.0.1");
  EXPECT_EQ(lines[1], "-i=10.0.0.2");
  EXPECT_FALSE(ReadTableLines(std::filesystem::path(templ) / "missing", lines));
  std::filesystem::remove_all(templ);
}

TEST(ServiceTable, Lines) {
  struct Case {
    const char* line;
    bool present;
    const char* service;
    std::optional<long> port;
  } cases[] = {
      {"ORVLRS:25", true, "ORVLRS", 25},
      {"ORVLRS:25:7", true, "ORVLRS", 25},  // the third field is ignored
      {"ORVLDS", true, "ORVLDS", std::nullopt},
      {"ORVLDS:", true, "ORVLDS", std::nullopt},
      {"ORVLDS:abc", true, "ORVLDS", std::nullopt},
      {"ORVLPOP3S:110x", true, "ORVLPOP3S", 110},
      {"", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ServiceCheck> check = ParseServiceCheck(c.line);
    ASSERT_EQ(check.has_value(), c.present) << c.line;
    if (!check) continue;
    EXPECT_EQ(check->service, c.service) << c.line;
    EXPECT_EQ(check->port, c.port) << c.line;
  }
}

TEST(MirrorTable, Lines) {
  EXPECT_FALSE(ParseMirrorLine("/srv/a/ /srv/b/"));
  const auto pair = ParseMirrorLine("/srv/a/,/srv/b,c/");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->source, "/srv/a/");
  EXPECT_EQ(pair->target, "/srv/b,c/");  // the second comma belongs to the target
}

}  // namespace
}  // namespace orvel::takeover
