/*
 * Pins how an alias pattern is matched, how its target address is built, and how a lookup walks
 * the stored aliases. The two table tests call the pure functions directly. The store tests run
 * once on the registry and once on the mirror, as the bool parameter chooses: SetUp picks the
 * store, Alias() fills that same one, and GetAliases must then give equal results from both. SetUp
 * has to come first, because Alias() writes below the spool root it sets.
 */
#include "common/lists/alias_lookup.h"

#include <gtest/gtest.h>

#include "common/settings/settings_access.h"
#include "mirror/registry_mirror.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

TEST(AliasMatch, NameAndDomainTests) {
  struct Case {
    const char* alias;
    const char* name;
    const char* domain;
    int receiver;  // with "*" as any domain
    int delivery;  // without it
  } cases[] = {
      {"sales", "SALES", "", 1, 1},
      {"sales", "sales", "example.org", 0, 0},  // no domain in the alias: only bare names
      {"sales@example.org", "sales", "", 0, 0},
      {"sales@Example.ORG", "Sales", "example.org", 1, 1},
      {"sales@example.org", "sales", "example.net", 0, 0},
      {"sales@*", "sales", "anything.example", 1, 0},
      {"sales*", "sales-east", "", 1, 1},
      {"sales*", "sales", "", 1, 1},
      {"sales*", "sale", "", 0, 0},
      {"*-info", "tokyo-info", "", 1, 1},
      {"ab*ba", "aba", "", 0, 0},  // prefix and suffix may not overlap
      {"a*ba", "axba", "", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AliasMatches(c.alias, c.name, c.domain, true), c.receiver) << c.alias << " " << c.name;
    EXPECT_EQ(AliasMatches(c.alias, c.name, c.domain, false), c.delivery) << c.alias << " " << c.name;
  }
}

// The text under the alias's "*" replaces the "*" of the target: "sales*" on "sales-east" captures
// "-east", so "team-*" gives "team--east". Whatever follows the first comma goes to extra uncut,
// further commas included.
TEST(AliasMatch, Targets) {
  struct Case {
    const char* alias;
    const char* mapped;
    const char* name;
    const char* target;
    const char* extra;
  } cases[] = {
      {"sales*", "team-*", "sales-east", "team--east", ""},
      {"sales*@a.example", "t*@b.example", "sales_x", "t_x@b.example", ""},
      {"info", "boss@example.org,1", "info", "boss@example.org", "1"},
      {"info", "boss@example.org,0,192.0.2.*", "info", "boss@example.org", "0,192.0.2.*"},
      {"x*", "fixed@example.org", "xyz", "fixed@example.org", ""},
  };
  for (const Case& c : cases) {
    // Seeded so that a target without a comma must clear it.
    std::string extra = "junk";
    EXPECT_EQ(ApplyAliasTarget(c.alias, c.mapped, c.name, &extra), c.target) << c.alias;
    EXPECT_EQ(extra, c.extra) << c.alias;
  }
}

class AliasStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetClustering(GetParam() ? 1 : 0);
    SetSpoolRoot((root_.path() / "spool/").string());
  }
  // The clustering setting outlives the fixture, so it is put back for tests that run later in the
  // process.
  void TearDown() override { SetClustering(0); }

  void Alias(const std::string& entry, const std::string& alias, const std::string& mapped) {
    const std::string key = std::string(kAliasesKey) + "\\" + entry;
    if (GetParam()) {
      mirror::MirrorCreateKey(SpoolRoot(), key);
      // The value calls take the key with a trailing backslash, the create call without it.
      mirror::MirrorSetValue(SpoolRoot(), key + "\\", "Alias", mirror::kMirrorTypeString, alias);
      mirror::MirrorSetValue(SpoolRoot(), key + "\\", "MappedTo", mirror::kMirrorTypeString, mapped);
    } else {
      platform::RegWriteString(key, "Alias", alias);
      platform::RegWriteString(key, "MappedTo", mapped);
    }
  }

  test::ScratchRoot root_;
};

TEST_P(AliasStoreTest, FirstAliasInNameOrderWins) {
  // Created in reverse order: the walk goes by name, not by creation.
  Alias("zz", "help*", "zz-*@example.org");
  Alias("B", "help*@*", "b-*@example.org,1");
  Alias("a", "helpdesk@example.org", "desk@example.org");

  std::string name = "helpdesk";
  std::string extra;
  ASSERT_EQ(GetAliases(name, "@example.org", &extra), 1);
  EXPECT_EQ(name, "desk@example.org");
  EXPECT_EQ(extra, "");

  name = "helper";
  // "a" fails on the name, "B" takes any domain, and its "*" captures "er".
  ASSERT_EQ(GetAliases(name, "example.net", &extra), 1);
  EXPECT_EQ(name, "b-er@example.org");
  EXPECT_EQ(extra, "1");

  // Without "*" as any domain, no alias serves example.net.
  name = "helper";
  ASSERT_EQ(GetAliases(name, "example.net", &extra, kAliasesKey, false), 0);

  name = "helper";
  // An empty domain passes over "help*@*" and reaches the bare "help*"; extra may be null.
  ASSERT_EQ(GetAliases(name, "", nullptr), 1);
  EXPECT_EQ(name, "zz-er@example.org");

  name = "nobody";
  EXPECT_EQ(GetAliases(name, "example.org", &extra), 0);
  EXPECT_EQ(name, "nobody");

  EXPECT_EQ(IsAliasAddress("HELPDESK@example.org"), 1);
  EXPECT_EQ(IsAliasAddress("nobody@example.org"), 0);
}

INSTANTIATE_TEST_SUITE_P(RegistryAndMirror, AliasStoreTest, ::testing::Values(false, true));

}  // namespace
}  // namespace orvel::common
