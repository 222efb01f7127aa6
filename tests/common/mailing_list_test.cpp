/*
 * Checks how list tags are formatted and how the mailing list functions find a list, judge a
 * sender, number a post and read per-list values. The store tests run twice: the fixture's helpers
 * write settings either to the registry or to its mirror under a scratch spool directory, and the
 * same expectations must hold for both. SetUp chooses the store and the spool root before a test
 * writes any key, because helpers and tested functions both depend on them.
 */
#include "common/lists/mailing_list.h"

#include <gtest/gtest.h>

#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

// A pattern without a field width counts as width 4, as "(%d)" and "fixed" show. Formatting does
// not shorten a number: 12345 comes out whole at that width, so wrapping has to happen where
// numbers are assigned.
TEST(ListTag, WidthAndFormat) {
  struct Case {
    const char* pattern;
    std::uint32_t number;
    int width;
    const char* tag;
  } cases[] = {
      {"[news %05d]", 42, 5, "[news 00042]"},
      {"[news:%2d] ", 7, 2, "[news: 7] "},
      {"(%d)", 12345, 4, "(12345)"},
      {"fixed", 3, 4, "fixed"},
      {"", 3, 4, ""},
      {"%%%03lu%%", 9, 4, "%009%"},
      // Only one number field; other conversions are plain text, never
      // handed to the formatter.
      {"%s%n[%03d]%d", 5, 4, "%s%n[005]%d"},
      {"[%-4d]", 5, 4, "[5   ]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListTagWidth(c.pattern), c.width) << c.pattern;
    EXPECT_EQ(FormatListTag(c.pattern, c.number), c.tag) << c.pattern;
  }
}

class ListStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    mirror::SetReservedWords("@");
    SetClustering(GetParam() ? 1 : 0);
    SetSpoolRoot((root_.path() / "spool/").string());
  }
  // Clustering outlives the fixture, so it is switched off here; otherwise a later test in the
  // same process would start in mirror mode.
  void TearDown() override { SetClustering(0); }
  bool Mirrored() const { return GetParam(); }

  std::string Key(const std::string& list) { return std::string(kListsKey) + "\\" + list; }
  void CreateKey(const std::string& key) {
    if (Mirrored()) {
      mirror::MirrorCreateKey(SpoolRoot(), key);
    } else {
      platform::RegKey k;
      platform::RegCreateKey(platform::RegRoot::kLocalMachine, key, k);
    }
  }
  // Creates the key first, so a test can set values in any order without preparing the list. The
  // mirror calls take the key with a trailing backslash, the registry calls without one.
  void Dword(const std::string& list, const char* name, std::uint32_t value) {
    CreateKey(Key(list));
    if (Mirrored())
      mirror::MirrorSetDword(SpoolRoot(), Key(list) + "\\", name, value);
    else
      platform::RegWriteDword(Key(list), name, value);
  }
  void String(const std::string& list, const char* name, const std::string& value) {
    CreateKey(Key(list));
    if (Mirrored())
      mirror::MirrorSetValue(SpoolRoot(), Key(list) + "\\", name, mirror::kMirrorTypeString, value);
    else
      platform::RegWriteString(Key(list), name, value);
  }
  void Member(const std::string& list, const std::string& member) {
    CreateKey(Key(list) + "\\Members\\" + member);
  }
  // The entry is just a key name, such as "a1"; the address being aliased is in the Alias value
  // and its target in MappedTo.
  void Alias(const std::string& entry, const std::string& alias, const std::string& mapped) {
    const std::string key = std::string(kAliasesKey) + "\\" + entry;
    CreateKey(key);
    if (Mirrored()) {
      mirror::MirrorSetValue(SpoolRoot(), key + "\\", "Alias", mirror::kMirrorTypeString, alias);
      mirror::MirrorSetValue(SpoolRoot(), key + "\\", "MappedTo", mirror::kMirrorTypeString, mapped);
    } else {
      platform::RegWriteString(key, "Alias", alias);
      platform::RegWriteString(key, "MappedTo", mapped);
    }
  }

  test::ScratchRoot root_;
};

TEST_P(ListStoreTest, FindListAndRequestAddress) {
  Dword("news@example.org", "ReplyTo", 1);
  Dword("staff", "ReplyTo", 1);
  Dword("@con@example.org", "ReplyTo", 1);
  struct Case {
    const char* address;
    int found;
    int request;
  } cases[] = {
      {"news@example.org", 1, 0},
      {"NEWS-request@Example.org", 1, 1},
      {"news@example.net", 0, 0},
      {"news", 0, 0},
      {"staff", 1, 0},
      {"staff-request", 1, 1},
      {"con@example.org", 1, 0},  // stored with the ReservedWords prefix
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that an expected 0 proves FindList sets the flag even when it finds no list.
    int request = -1;
    EXPECT_EQ(FindList(c.address, &request), c.found) << c.address;
    EXPECT_EQ(request, c.request) << c.address;
  }
  EXPECT_EQ(IsList("news@example.org"), 1);
  EXPECT_EQ(IsList("nothing"), 0);
  EXPECT_EQ(IsList("..\\news@example.org"), 0);
}

TEST_P(ListStoreTest, WhoCanSend) {
  Dword("members@example.org", "WhoCanSend", kListMembersOnly);
  Member("members@example.org", "taro@example.org");
  // Only the mirror run has this second source of members, so the matching check after the loop
  // has the same condition.
  if (Mirrored())
    mirror::MirrorAddMember(SpoolRoot(), Key("members@example.org") + "\\Members\\", "ext@example.net");
  Dword("open@example.org", "WhoCanSend", kListAnyone);
  Dword("moderated@example.org", "WhoCanSend", kListModeratorOnly);
  String("moderated@example.org", "Moderator", "Boss@example.org");
  // No Moderator is stored for this list. An unset moderator and an empty sender would compare
  // equal, so the empty sender has to be refused explicitly.
  Dword("unmoderated@example.org", "WhoCanSend", kListModeratorOnly);
  Dword("closed@example.org", "WhoCanSend", 0);
  Dword("unset@example.org", "ReplyTo", 1);
  // A sender that is an alias of a member or of the moderator posts too.
  Alias("a1", "t@example.org", "taro@example.org");
  Alias("a2", "chief@example.org", "boss@example.org");
  // An alias is no list.
  Alias("a3", "open@example.org", "elsewhere@example.net");

  struct Case {
    const char* sender;
    const char* list;
    int may;
  } cases[] = {
      {"TARO@example.org", "members@example.org", 1},
      {"t@example.org", "members@example.org", 1},
      {"hanako@example.org", "members@example.org", 0},
      {"", "members@example.org", 0},
      {"anyone@example.net", "open@example.org", 0},  // alias shadows the list
      {"boss@EXAMPLE.org", "moderated@example.org", 1},
      {"chief@example.org", "moderated@example.org", 1},
      {"taro@example.org", "moderated@example.org", 0},
      {"", "unmoderated@example.org", 0},  // the empty sender is no moderator
      {"taro@example.org", "closed@example.org", 0},
      {"taro@example.org", "unset@example.org", 0},  // WhoCanSend unset: nobody
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckListSender(c.sender, c.list, nullptr, false), c.may) << c.sender << " -> " << c.list;
  if (Mirrored()) {
    // In the mirror the members of ext.dat count as well.
    EXPECT_EQ(CheckListSender("ext@example.net", "members@example.org", nullptr, false), 1);
  }

  Dword("anyone@example.org", "WhoCanSend", kListAnyone);
  EXPECT_EQ(CheckListSender("x@example.net", "anyone@example.org", nullptr, false), 1);
  EXPECT_EQ(IsListMember("", "members@example.org"), 0);
}

TEST_P(ListStoreTest, NumbersWrapAtTheTagWidth) {
  Dword("news@example.org", "WhoCanSend", kListAnyone);
  String("news@example.org", "MlToken", "[news:%02d]");
  // MlId holds the last number used, so the first post gets 99. The width of 2 wraps at 100: the
  // next post reports 100 but is tagged 00 and stores 0, and the one after it gets 1.
  Dword("news@example.org", "MlId", 98);
  ListNumber n;
  ASSERT_EQ(CheckListSender("a@example.net", "news@example.org", &n, true), 1);
  EXPECT_EQ(n.number, 99u);
  EXPECT_EQ(n.tag, "[news:99]");
  EXPECT_EQ(n.pattern, "[news:%02d]");
  ASSERT_EQ(CheckListSender("a@example.net", "news@example.org", &n, true), 1);
  EXPECT_EQ(n.number, 100u);  // before the wrap
  EXPECT_EQ(n.tag, "[news:00]");
  // The fallback 77 differs from the expected 0, so a missing value cannot pass for a wrapped one.
  EXPECT_EQ(GetRegDword(Key("news@example.org"), "MlId", 77), 0u);
  ASSERT_EQ(CheckListSender("a@example.net", "news@example.org", &n, true), 1);
  EXPECT_EQ(n.number, 1u);
  EXPECT_EQ(n.tag, "[news:01]");
}

TEST_P(ListStoreTest, ListValues) {
  // Zero is the opposite of the default 1, so the checks below can tell a stored value from a
  // missing one, also through the alias.
  Dword("news@example.org", "ReplyTo", 0);
  Dword("news@example.org", "DeletesAttachment", 1);
  Dword("news@example.org", "NoFrom", 1);
  String("news@example.org", "ListPassword", "pw");
  Dword("staff", "NoFrom", 1);
  Alias("a1", "alias@example.org", "x@example.org");

  EXPECT_EQ(ListsReplyCheck("news@example.org"), 0u);
  EXPECT_EQ(ListsReplyCheck("other@example.org"), 1u);  // default
  EXPECT_EQ(ListsReplyCheck("alias@example.org"), 0u);
  EXPECT_EQ(GetListDeletesAttachment("news@example.org"), 1u);
  EXPECT_EQ(GetListDeletesAttachment("other@example.org"), 0u);

  EXPECT_EQ(GetListNoFrom("news@example.org"), 1u);
  EXPECT_EQ(GetListNoFrom("news-request@example.org"), 1u);
  EXPECT_EQ(GetListNoFrom("staff-request"), 1u);
  EXPECT_EQ(GetListNoFrom("staff@example.org"), 0u);  // no fall-back to the local part
  EXPECT_EQ(GetListNoFrom("news"), 0u);

  // Starts with junk, and then holds "pw" before the second call, to show that a list without a
  // password clears the caller's string.
  std::string password = "junk";
  GetListPassword("news@example.org", password);
  EXPECT_EQ(password, "pw");
  GetListPassword("alias@example.org", password);
  EXPECT_EQ(password, "");

  // The key of the whole address first, else that of the local part.
  EXPECT_EQ(ListKeyOf("news@example.org"), Key("news@example.org"));
  // Unlike GetListNoFrom, ListKeyOf does fall back to the local part. The test creates no key for
  // con, so the next result shows that the fallback key is returned, reserved prefix included,
  // without having to exist.
  EXPECT_EQ(ListKeyOf("staff@example.org"), Key("staff"));
  EXPECT_EQ(ListKeyOf("con@example.org"), Key("@con"));
  EXPECT_EQ(ListKeyOf("a/b@example.org"), "");
}

INSTANTIATE_TEST_SUITE_P(RegistryAndMirror, ListStoreTest, ::testing::Values(false, true));

}  // namespace
}  // namespace orvel::common
