/*
 * Feeds URL-encoded form pieces to a Request and checks the text, number or refusal that comes
 * out. SetFormField takes one name=value piece, decodes both halves, finds the field without
 * regard to case and stores the value by that field's kind; SetFormFields cuts a whole query or
 * body at the ampersands first. Pieces build on each other, since a later value overwrites an
 * earlier one and some fields look at what the Request holds already. The table-driven tests
 * therefore start each case with a new Request, and set what a case depends on before the piece is
 * applied.
 */
#include "usercgi/form_field.h"

#include <gtest/gtest.h>

namespace orvel::usercgi {
namespace {

TEST(UrlDecodeTest, EscapesPlusSignsAndBrokenPercents) {
  struct Case {
    const char* piece;
    const char* id;
  } const cases[] = {
      {"id=a%2Bb+c", "a+b c"},  // an encoded plus stays a plus
      {"id=100%", "100"},       // a "%" without digits is dropped
      {"id=%zz", "zz"},
      {"id=ab%4", "ab4"},
      {"id=%41%62", "Ab"},  // either case of hex digit
      {"id=%e3%81%82", "\xe3\x81\x82"},
      {"i%64=named", "named"},  // the name is decoded too
      {"id=", ""},
  };
  for (const Case& c : cases) {
    Request r;
    SetFormField(r, c.piece);
    EXPECT_EQ(r.text(Field::id), c.id) << c.piece;
  }
}

TEST(UrlDecodeTest, CarriageReturnsBeforeLineFeedsGo) {
  // A whole run of carriage returns directly before a line feed goes, so "b\r\r\n" becomes "b\n".
  // One inside a line or at the very end has no line feed after it and stays.
  EXPECT_EQ(StripCarriageReturns("a\r\nb\r\r\nc\rd\r"), "a\nb\nc\rd\r");
  Request r;
  // The line ends arrive as escapes here, so the stripping has to come after the decoding:
  // stripping first would find nothing to remove.
  SetFormField(r, "mlmember=a%0D%0Ab%0D%0A");
  EXPECT_EQ(r.text(Field::mlmember), "a\nb\n");
}

TEST(SetFormFieldTest, FieldKindsAndRules) {
  struct Case {
    // A list, because the order matters: the pieces are applied from left to right to the same
    // Request.
    std::vector<std::string> pieces;
    Field field;
    std::string text;
    // 64 bits wide, because holdlimit takes 9000000000, which is more than 32 bits can hold.
    std::int64_t number;
  } const cases[] = {
      {{"ID=alice"}, Field::newid, "alice", 0},             // id fills an empty newid
      {{"newid=bob", "id=alice"}, Field::newid, "bob", 0},  // but keeps one given first
      {{"id=alice", "id=carol"}, Field::id, "carol", 0},    // the last value wins
      {{"autoreply=ON"}, Field::autoreply, "", 1},
      {{"autoreply=on", "autoreply=off"}, Field::autoreply, "", 0},
      {{"autoreply=1"}, Field::autoreply, "", 0},
      {{"ldapport= -389x"}, Field::ldapport, "", -389},
      {{"ldapport=abc"}, Field::ldapport, "", 0},
      {{"holdlimit=9000000000"}, Field::holdlimit, "", 9000000000},
      {{"boxsize=-1"}, Field::boxsize, "18446744073709551615", 0},
      {{"tablename=a", "tablename2="}, Field::tablename, "a", 0},
      {{"tablename=a", "tablename2=b"}, Field::tablename, "b", 0},
      {{"mode=A"}, Field::mode, "A", 0},
      {{"mode=UFIMPRTX"}, Field::mode, "UFIMPRT", 0},  // 8 bytes: 7 kept
      {{"dombdn=dc=x"}, Field::dombdn, "", 0},         // only with the directory on
      {{"nosuchfield=1", "noequals"}, Field::mode, "", 0},
  };
  // Text and number are both checked in every case: a number field leaves its text empty, a text
  // field leaves its number 0. boxsize is kept as text although it is numeric: "-1" wraps round to
  // 2^64-1 and is stored as those digits. An empty tablename2 leaves tablename alone, a filled one
  // replaces it. The last case shows that an unknown name and a piece without an equals sign
  // change nothing.
  for (const Case& c : cases) {
    Request r;
    for (const std::string& p : c.pieces) SetFormField(r, p);
    EXPECT_EQ(r.text(c.field), c.text) << c.pieces.front();
    EXPECT_EQ(r.number(c.field), c.number) << c.pieces.front();
  }
}

TEST(SetFormFieldTest, TextsAreCutToTheirFieldSizeNamesAreRefused) {
  // A cut text stays what it was meant to be; a cut name could name
  // another account, domain, list, alias or file, so it is refused whole.
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t kept;  // 0: refused
  } const cases[] = {
      {"fullname", 300, 255}, {"forward", 300, 255}, {"oldpass", 100, 79},   {"id", 255, 255},
      {"id", 256, 0},         {"newid", 300, 0},     {"group", 300, 0},      {"domname", 256, 0},
      {"mlname", 128, 0},     {"aliases", 300, 0},   {"tablename2", 256, 0}, {"mlname", 127, 127},
  };
  for (const Case& c : cases) {
    Request r;
    SetFormField(r, std::string(c.name) + "=" + std::string(c.length, 'x'));
    // A tablename2 value is stored in tablename, so the lookup has to use that name. The result is
    // dereferenced unchecked, so a new row needs a name that the field table knows.
    const Field f = *FindField(c.name == std::string("tablename2") ? "tablename" : c.name);
    EXPECT_EQ(r.text(f).size(), c.kept) << c.name << " " << c.length;
    // Cutting is no refusal: 300 characters of fullname leave 255 and an empty list. The limit
    // itself still fits, so an id of 255 is kept whole while one of 256 leaves the text empty and
    // one entry in the list.
    EXPECT_EQ(r.refused_fields.size(), c.kept == 0 ? 1u : 0u) << c.name << " " << c.length;
  }
  Request r;
  SetFormField(r, "tabledata=" + std::string(200000, 'y'));
  EXPECT_EQ(r.text(Field::tabledata).size(), 200000u);  // a data file has no field size
}

TEST(SetFormFieldTest, GroupGetsTheMailGroupForMachineAccounts) {
  struct Case {
    std::uint32_t user_manager;
    const char* mail_group;
    const char* group;
    const char* expected;
  } const cases[] = {
      {1, "ZEBUsers", "dom.example", "dom.example,ZEBUsers"},
      {1, "ZEBUsers", "x,ZEBUsers,y", "x,ZEBUsers,y"},  // already there
      {1, "", "dom.example", "dom.example"},            // an empty mail group counts as there
      {0, "ZEBUsers", "dom.example", "dom.example"},
  };
  for (const Case& c : cases) {
    Request r;
    // The account source and the mail group have to be in place before the group piece, because
    // the mail group is appended while that piece is being stored.
    r.current.user_manager = c.user_manager;
    r.SetText(Field::mailgroup, c.mail_group);
    SetFormField(r, std::string("group=") + c.group);
    EXPECT_EQ(r.text(Field::group), c.expected) << c.group;
  }
  // A list that the mail group would push past the field is refused, not
  // cut inside the mail group's name.
  for (std::size_t length : {246u, 247u}) {
    Request r;
    r.current.user_manager = 1;
    r.SetText(Field::mailgroup, "ZEBUsers");
    // "ZEBUsers" and its comma add 9 characters: 246 + 9 = 255 just fits the field, 247 + 9 = 256
    // does not.
    SetFormField(r, "group=" + std::string(length, 'd'));
    EXPECT_EQ(r.refused_fields.empty(), length == 246u) << length;
    EXPECT_EQ(r.text(Field::group).size(), length == 246u ? 255u : 0u) << length;
  }
}

TEST(SetFormFieldTest, ManagerSetsTheCurrentAccountSource) {
  // Only 2 switches the directory on, and it keeps user_manager on as well. Another positive
  // number such as 7 counts as 1, a negative one as 0.
  struct Case {
    const char* value;
    std::uint32_t user_manager, ldap;
  } const cases[] = {{"0", 0, 0}, {"1", 1, 0}, {"2", 1, 1}, {"7", 1, 0}, {"-1", 0, 0}};
  for (const Case& c : cases) {
    Request r;
    // Both flags start at 1, so the rows that expect 0 show that the piece clears them and does
    // not just leave a default.
    r.current = {1, 1};
    SetFormField(r, std::string("manager=") + c.value);
    EXPECT_EQ(r.current.user_manager, c.user_manager) << c.value;
    EXPECT_EQ(r.current.ldap, c.ldap) << c.value;
  }
  Request r;
  // dombdn is taken only while this flag is on; the same value is dropped in the field rules
  // above, where it is off. It has to be set before the piece arrives.
  r.startup_ldap = 1;
  SetFormField(r, "dombdn=dc%3Dx");
  EXPECT_EQ(r.text(Field::dombdn), "dc=x");
}

TEST(SetFormFieldTest, LineEndsAndNulAreRefusedWhereALineIsExpected) {
  // A one-line field refuses a decoded carriage return, line feed or NUL, a number field included.
  // A multi-line field takes line ends, but a NUL is refused there too.
  struct Case {
    const char* piece;
    bool refused;
  } const cases[] = {
      {"fullname=a%0Ab", true},
      {"fullname=a%0Db", true},
      {"fullname=a%00b", true},
      {"replysubject=x%0D%0ABcc:%20y", true},
      {"ldapport=25%0A", true},
      {"listeniptavrs=1.2.3.4%0D%0A5.6.7.8", false},  // one entry per line
      {"tabledata=line1%0D%0Aline2", false},
      {"tabledata=a%00b", true},  // NUL nowhere
      {"fullname=plain", false},
  };
  for (const Case& c : cases) {
    Request r;
    // A value from before the piece makes it visible that a refusal leaves the Request untouched.
    // The check below is limited to refused rows because "fullname=plain" does replace it.
    r.SetText(Field::fullname, "before");
    SetFormField(r, c.piece);
    EXPECT_EQ(!r.refused_fields.empty(), c.refused) << c.piece;
    if (c.refused) {
      EXPECT_EQ(r.text(Field::fullname), "before") << c.piece;
    }
  }
}

TEST(SetFormFieldTest, LogDeletionsAndTheTokenAreCollected) {
  Request r;
  SetFormFields(r, "viewlogdir=pop3log%5C&dellog-160101.log=on&DELLOG-..%5Cx.log=on&formtoken=12-ab");
  // The file name comes from the field's name, after the "dellog-" prefix in either case, and not
  // from its value. It is decoded and listed in order of arrival.
  EXPECT_EQ(r.log_deletions, (std::vector<std::string>{"160101.log", "..\\x.log"}));
  EXPECT_EQ(r.form_token, "12-ab");
  EXPECT_EQ(r.text(Field::viewlogdir), "pop3log\\");
}

TEST(SetFormFieldTest, EmptyPiecesAreSkipped) {
  Request r;
  SetFormFields(r, "mode=QL&&domname=dom.example&");
  EXPECT_EQ(r.text(Field::mode), "QL");
  EXPECT_EQ(r.text(Field::domname), "dom.example");
}

TEST(RequestTest, ResetLeavesDomlistenOnAndTheTableIsComplete) {
  Request r;
  // A new Request is not all zeros: domlisten starts at 1, so a form that does not send it leaves
  // it on.
  EXPECT_EQ(r.number(Field::domlisten), 1);
  EXPECT_EQ(FindField("TABLEMESSAGE"), Field::tablemessage);
  // The token has its own member in the Request and no entry in the field table, so code that
  // walks the table does not meet it.
  EXPECT_FALSE(FindField("formtoken").has_value());
  EXPECT_EQ(SpecOf(Field::mlmember).size, 12800);
  EXPECT_TRUE(IsMultiLineField(Field::mlmember));
  EXPECT_FALSE(IsMultiLineField(Field::dns));
}

}  // namespace
}  // namespace orvel::usercgi
