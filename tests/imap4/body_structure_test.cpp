// BODYSTRUCTURE of structures that the corpus of the integration tests
// does not reach: disposition parameters under both settings, extended and
// split filenames, a multipart without parts, a message nested past the
// walker's depth, and an unreadable message.
#include "imap4/body_structure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orvel::imap4 {
namespace {

std::string Structure(const std::string& text, unsigned disposition = 0, common::MimeLimits limits = {}) {
  const common::MimeTree tree = common::WalkMime(text, DescribedWalk(std::move(limits)));
  BodyStructureOptions options;
  options.disposition_parameters = disposition;
  return BodyStructureItem(tree, options);
}

struct DispositionCase {
  const char* field;
  unsigned setting;
  const char* shown;
};

TEST(BodyStructure, DispositionParameters) {
  const DispositionCase cases[] = {
      // The type as written; only the filename without the setting.
      {"attachment; size=3; filename=a.txt", 0, "(\"attachment\" (\"filename\" \"a.txt\"))"},
      {"Attachment; filename=a.txt; size=3", 1, "(\"Attachment\" (\"size\" \"3\" \"filename\" \"a.txt\"))"},
      {"inline; size=3", 0, "(\"inline\" NIL)"},
      // An encoded value stays in its extended form under its extended name;
      // plain pieces join under the plain one.
      {"attachment; filename*=utf-8''%E2%82%AC.txt", 0,
       "(\"attachment\" (\"filename*\" \"utf-8''%E2%82%AC.txt\"))"},
      {"attachment; filename*1=\"b.txt\"; filename*0*=us-ascii''a%20", 0,
       "(\"attachment\" (\"filename*\" \"us-ascii''a%20b.txt\"))"},
      {"attachment; filename*0=\"100%\"; filename*1*=%41.txt", 0,
       "(\"attachment\" (\"filename*\" \"''100%25%41.txt\"))"},
      {"attachment; filename=\"plain.txt\"; filename*=utf-8''x%41.txt", 0,
       "(\"attachment\" (\"filename*\" \"utf-8''x%41.txt\"))"},
      {"attachment; filename*0=\"long \";\r\n filename*1=\"name.txt\"", 0,
       "(\"attachment\" (\"filename\" \"long name.txt\"))"},
      {"attachment; filename*0=\"=?utf-8?B?w6k=?=\";\r\n filename*1=\"=?utf-8?B?w6k=?=\"", 0,
       "(\"attachment\" (\"filename\" \"=?utf-8?B?w6k=?= =?utf-8?B?w6k=?=\"))"},
      {";", 0, "NIL"},
  };
  for (const DispositionCase& c : cases) {
    const std::string text = std::string("Content-Disposition: ") + c.field + "\r\n\r\nx\r\n";
    EXPECT_EQ(Structure(text, c.setting),
              std::string("BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7bit\" 3 1 NIL ") + c.shown +
                  " NIL NIL)")
        << c.field;
  }
}

TEST(BodyStructure, StructuresThatCannotBeWalkedStayWellFormed) {
  // A multipart whose boundary never comes is one part: its text.
  EXPECT_EQ(Structure("Content-Type: multipart/mixed; boundary=z\r\n\r\nno parts\r\n"),
            "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"boundary\" \"z\") NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL)");
  // A message/rfc822 part below the walker's depth: its text as one part.
  common::MimeLimits shallow;
  shallow.max_depth = 2;
  EXPECT_EQ(Structure("Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n"
                      "Content-Type: message/rfc822\r\n\r\nSubject: s\r\n\r\nbody\r\n--z--\r\n",
                      0, shallow),
            "BODYSTRUCTURE ((\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7bit\" 18 "
            "(NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7bit\" 18 3) 3 "
            "NIL NIL NIL NIL) \"MIXED\" (\"boundary\" \"z\") NIL NIL NIL)");
  // Nothing to read: the defaults.
  EXPECT_EQ(Structure(""), "BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7bit\" 0 0 NIL NIL NIL NIL)");
}

TEST(BodyStructure, DescribesAtMostTheLimitAndClosesEveryList) {
  // Nested multiparts of many parts each: the description stops near the
  // limit and every list it opened is closed.
  std::string text = "Content-Type: multipart/mixed; boundary=a\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    text += "--a\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n";
    for (int j = 0; j < 100; ++j) text += "--b" + std::to_string(i) + "\r\n\r\nx\r\n";
    text += "--b" + std::to_string(i) + "--\r\n";
  }
  text += "--a--\r\n";
  const std::string structure = Structure(text);
  std::size_t parts = 0;
  int depth = 0;
  for (std::size_t i = 0; i < structure.size(); ++i) {
    if (structure.compare(i, 8, "(\"TEXT\" ") == 0) ++parts;
    if (structure[i] == '(') ++depth;
    if (structure[i] == ')') {
      ASSERT_GT(depth--, 0);
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_LE(parts, kMaxDescribedParts);
  EXPECT_GE(parts, kMaxDescribedParts - 4);
  EXPECT_TRUE(structure.ends_with(" \"MIXED\" (\"boundary\" \"a\") NIL NIL NIL)"));
}

}  // namespace
}  // namespace orvel::imap4
