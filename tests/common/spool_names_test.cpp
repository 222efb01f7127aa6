// The names of a message's spool files: the receiver, the delivery agent and
// the recoveries find each other's files only when every one of them builds
// and takes apart the names the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/spool/spool_names.h"

namespace orvel::common {
namespace {

TEST(SpoolNames, MessageNumbersAndListPieces) {
  struct Case {
    std::uint32_t number;
    const char* name;
  } cases[] = {
      {0, "B0000000000"},
      {42, "B0000000042"},
      {4294967295u, "B4294967295"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageName(c.number), c.name);
    EXPECT_EQ(MessageNumberText(c.number), std::string(c.name).substr(1));
  }
  EXPECT_EQ(ListPieceName(42, 1), "B0000000042-001");
  EXPECT_EQ(ListPieceName(42, 1000), "B0000000042-1000");
  EXPECT_EQ(EnvelopeFileName(ListPieceName(7, 2)), "B0000000007-002.RCP");
  EXPECT_EQ(MessageFileName("B0000000007"), "B0000000007.MSG");
  EXPECT_EQ(ClaimFileName("B0000000007-R0001"), "B0000000007-R0001.$CP");
}

// The tags are padded as printf pads "%0Nd", sign and all.
TEST(SpoolNames, TagsPadLikePrintf) {
  for (int width : {3, 4, 8}) {
    for (int index : {0, 1, 7, 12, 999, 1000, 12345, 123456789, -3, -1234}) {
      std::string want(32, '\0');
      want.resize(static_cast<std::size_t>(std::snprintf(want.data(), want.size(), "-R%0*d", width, index)));
      EXPECT_EQ(NameTag('R', index, width), want) << width << " " << index;
    }
  }
}

TEST(SpoolNames, BaseNamesAndExtensions) {
  struct Case {
    const char* in;
    const char* base;
    const char* as_envelope;
  } cases[] = {
      {"/q/B0000000001.MSG", "B0000000001", "/q/B0000000001.RCP"},
      {"B0000000001-R0003.rcp", "B0000000001-R0003", "B0000000001-R0003.RCP"},
      {"/s/dot.dir/B1", "B1", "/s/dot.dir/B1.RCP"},  // a dot in a folder is no extension
      {"B1.x.$CP", "B1.x", "B1.x.RCP"},
      {"", "", ".RCP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpoolBaseName(c.in), c.base) << c.in;
    EXPECT_EQ(WithExtension(c.in, kEnvelopeExtension), c.as_envelope) << c.in;
  }
}

TEST(RetryUnitNames, FromMessageAndBack) {
  EXPECT_EQ(RetryUnitName("/q/B0000000001.MSG", "", 3), "B0000000001-R0003");
  EXPECT_EQ(RetryUnitName("/q/B0000000001.MSG", "-Y001", 12), "B0000000001-Y001-R0012");
  // A message that is itself a unit keeps its name.
  EXPECT_EQ(RetryUnitName("/q/B0000000001-R0003.MSG", "", 7), "B0000000001-R0003");

  // The unit is found again from the folder name even when the domain holds
  // "-" (its record must not be taken for a finished one).
  struct Case {
    const char* entry;
    const char* unit;
  } cases[] = {
      {"example.test-B0000000001-R0001", "B0000000001-R0001"},
      {"mail.my-host-B0000000002-R0003", "B0000000002-R0003"},
      {"my-domain-B0000000003-E001-R0002", "B0000000003-E001-R0002"},
      {"b-1234567890.test-B0000000004-R0001", "B0000000004-R0001"},
      {"baddomain-B0000000005-R0001", "B0000000005-R0001"},
      {"no-unit-here", ""},
      {"short-B123", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitOfRetryFolder(c.entry), c.unit) << c.entry;
}

// Reports are named by their tags: a failed report is never reported, and
// an answer whose writer died before its envelope is cleaned up; names that
// merely hold the letters (a list piece of a domain with "-e") are neither.
TEST(ReportNames, TagsAndWhatTheyMark) {
  EXPECT_EQ(ReportTag(3), "-E003");
  EXPECT_EQ(PostmasterReportTag(12), "-EP012");
  struct Case {
    const char* name;
    bool report;
    bool answer;
  } cases[] = {
      {"/q/B0000000001-E001.MSG", true, true},
      {"B0000000001-EP002", true, true},
      {"B0000000001-R0003-E003", true, true},
      {"B0000000001-E001-R0001", true, false},  // a report's retry unit
      {"B0000000001-E001-2", true, true},       // a second name
      {"B0000000001-E1000", true, true},
      {"B0000000001-Y001", false, true},
      {"B0000000001-Y001-3", false, true},
      {"B0000000001", false, false},
      {"B0000000001-R0001", false, false},
      {"B0000000001-M@my-example.com-001", false, false},
      {"B0000000001-M@x-e001.test-002", false, false},
      {"B0000000001-E01", false, false},
      {"B0000000001-Ex001", false, false},
      {"B0000000001-T001", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReportName(c.name), c.report) << c.name;
    EXPECT_EQ(IsAnswerName(SpoolBaseName(c.name)), c.answer) << c.name;
  }
}

}  // namespace
}  // namespace orvel::common
