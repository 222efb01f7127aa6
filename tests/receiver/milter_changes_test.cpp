// The temp message as the filters see it (header fields, body bytes with
// the stuffing undone), and the changes a filter asks for, checked and
// written into the temp envelope and temp message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "receiver/milter_changes.h"
#include "receiver/milter_message.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;
using test::WriteAll;

// Writes small message files into a scratch folder and compares what the filter side reads from
// them, then feeds filter replies through the change code and compares the rewritten files.
// Reading takes two steps: the head first, then a body reader built from that head. For changes,
// MilterChanges takes decoded replies one by one and refuses bad ones, and ApplyMilterChanges
// writes the accepted ones into the work files. The steps in between (address form, field text,
// header and recipient lists) are also tested by themselves on plain strings and vectors.
struct Shown {
  const char* name;
  std::string file;
  std::vector<std::pair<std::string, std::string>> fields;  // as the filter gets them
  std::string body;
};

TEST(MilterMessage, HeaderAndBodyAsTheFilterGetsThem) {
  const std::vector<Shown> cases = {
      {"folded field, blanks after the colon, stuffed body",
       "Received: from x\r\n\tby y\r\nSubject:  hi\r\n\r\nbody\r\n..dot\r\n.\r\n",
       {{"Received", "from x\r\n\tby y"}, {"Subject", "hi"}},
       "body\r\n.dot\r\n"},
      {"a line that is no field starts the body",
       "A: 1\r\nno field here\r\nB: 2\r\n.\r\n",
       {{"A", "1"}},
       "no field here\r\nB: 2\r\n"},
      {"the end right after the header", "A: 1\r\n.\r\n", {{"A", "1"}}, ""},
      {"a stuffed field name", "..X: 1\r\n\r\n.\r\n", {{".X", "1"}}, ""},
      // Only CR LF ends a line for the stuffing and the end.
      {"a dot after a bare LF is text",
       "A: 1\r\n\r\nx\n.\nmore\r\n..y\n..z\r\n.\r\n",
       {{"A", "1"}},
       "x\n.\nmore\r\n.y\n..z\r\n"},
      {"blanks before the colon", "Subject : x\r\n\r\nb\r\n.\r\n", {{"Subject", "x"}}, "b\r\n"},
  };
  test::ScratchRoot root;
  const fs::path path = root.path() / "B0000000001.MSG";
  for (const Shown& c : cases) {
    WriteAll(path, c.file);
    SpoolMessageHead head;
    ASSERT_TRUE(ReadMessageHead(path, head)) << c.name;
    std::vector<std::pair<std::string, std::string>> fields;
    for (const SpoolHeaderField& f : head.fields) {
      std::string name;
      std::string value;
      // With false the blanks behind the colon are dropped, so "Subject:  hi" gives "hi", while
      // the CR LF and tab of a fold stay inside the value.
      FieldForFilter(f, false, name, value);
      fields.emplace_back(name, value);
    }
    EXPECT_EQ(fields, c.fields) << c.name;
    // The reader needs the head filled above, so the two steps cannot be swapped. It is local to
    // the iteration and is gone before the next case writes the same path.
    SpoolBodyReader body(path, head);
    std::string chunk;
    std::string all;
    while (body.Next(14331, chunk)) all += chunk;
    EXPECT_EQ(all, c.body) << c.name;
  }
}

TEST(MilterMessage, LeadingSpaceAndChunksOfWholeLines) {
  test::ScratchRoot root;
  const fs::path path = root.path() / "B0000000001.MSG";
  WriteAll(path, "Subject:  two\r\n\r\naaaa\r\nbbbbbbbbbbbb\r\ncc\r\n.\r\n");
  SpoolMessageHead head;
  ASSERT_TRUE(ReadMessageHead(path, head));
  std::string name;
  std::string value;
  FieldForFilter(head.fields[0], true, name, value);
  EXPECT_EQ(value, "  two");
  SpoolBodyReader body(path, head);
  std::vector<std::string> chunks;
  std::string chunk;
  while (body.Next(8, chunk)) chunks.push_back(chunk);
  // With a limit of 8, "aaaa" and its CR LF make 6 bytes and the next line does not fit behind
  // them. That line of 14 bytes is longer than a chunk, so it is cut into 8 and 6; the last line
  // would bring the 6 to 10 and so goes alone.
  EXPECT_EQ(chunks, (std::vector<std::string>{"aaaa\r\n", "bbbbbbbb", "bbbb\r\n", "cc\r\n"}));
}

TEST(MilterChanges, AddressesAreWholeAndClean) {
  const std::vector<std::tuple<const char*, bool, const char*>> cases = {
      {"<a@b.test>", true, "a@b.test"},
      {"  < a@b.test >  ", true, "a@b.test"},
      {"a@b.test", true, "a@b.test"},
      {"<>", true, ""},
      {"", false, ""},
      {"<a@b\r\nRecipient: evil@x>", false, ""},
      {"a@b\tc", false, ""},
      {"<<a@b>>", false, ""},
      {"<a@b", false, ""},
  };
  for (const auto& [text, ok, want] : cases) {
    // The start value differs from every expected address, so the "<>" case passes only if the
    // empty address is really written.
    std::string address = "unchanged";
    ASSERT_EQ(NormaliseMilterAddress(text, address), ok) << text;
    if (ok) {
      EXPECT_EQ(address, want) << text;
    }
  }
  std::string address;
  EXPECT_FALSE(NormaliseMilterAddress(std::string(260, 'a'), address));
  EXPECT_TRUE(SameMilterAddress("<TARO@Example.test>", "taro@example.test"));
  // The whole address has to match: neither a longer one with the same beginning nor one that is
  // merely the tail of the other is equal.
  EXPECT_FALSE(SameMilterAddress("taro@example.test", "taro@example.test.evil"));
  EXPECT_FALSE(SameMilterAddress("o@example.test", "taro@example.test"));
}

TEST(MilterChanges, FieldTextNeverStartsAFieldNorEndsTheHeader) {
  // "name:value", the value as the filter sent it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"value", "X:value\r\n"},
      {" value", "X: value\r\n"},
      {"a\n\tb", "X:a\r\n\tb\r\n"},
      {"a\r\n b", "X:a\r\n b\r\n"},
      // A break followed by text would start a field of its own.
      {"a\r\nBcc: evil@x", "X:a\r\n\tBcc: evil@x\r\n"},
      {"a\rb", "X:a\r\n\tb\r\n"},
      // Breaks at the end would end the header.
      {"a\r\n\r\n", "X:a\r\n"},
      {"a\n\nb", "X:a\r\n\t\r\n\tb\r\n"},
  };
  // CR, LF and CR LF each come out as CR LF, and a tab is put in where the next line does not
  // begin with a blank. In "a\n\nb" the empty middle line gets a tab too, as a bare CR LF there
  // would end the header.
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(MilterFieldText("X", value), want) << value;
  }
  EXPECT_TRUE(IsFieldName("X-Spam-Status"));
  EXPECT_FALSE(IsFieldName("Bad Name"));
  EXPECT_FALSE(IsFieldName("Bad:Name"));
  EXPECT_FALSE(IsFieldName(""));
}

// Builds the list the header code works on: "To: t" becomes the name "To" and the text "To: t"
// with CR LF, so the text holds the whole field and not just its value.
std::vector<SpoolHeaderField> Fields(const std::vector<std::string>& lines) {
  std::vector<SpoolHeaderField> fields;
  for (const std::string& line : lines) {
    fields.push_back({line.substr(0, line.find(':')), line + "\r\n"});
  }
  return fields;
}

// Undoes Fields for the comparison by cutting the last two bytes, taken to be CR LF.
std::vector<std::string> Lines(const std::vector<SpoolHeaderField>& fields) {
  std::vector<std::string> lines;
  for (const SpoolHeaderField& f : fields) lines.push_back(f.text.substr(0, f.text.size() - 2));
  return lines;
}

struct HeaderCase {
  const char* name;
  // Applied in one call, in this order. The index of a change counts fields of the same name from
  // 1, while the index of an insert is a position in the whole header.
  std::vector<MilterHeaderChange> changes;
  std::vector<std::string> after;
};

TEST(MilterChanges, HeaderChangesInOrder) {
  using C = MilterHeaderChange;
  // Two fields differ only in the case of their name, so a count that minded case would miss the
  // second X-A. A changed field keeps its own spelling: asking for number 2 of "X-a" gives
  // "x-a:two".
  const std::vector<std::string> before = {"Received: r", "To: t", "X-A: 1", "x-a: 2", "Subject: s"};
  const std::vector<HeaderCase> cases = {
      {"add at the end",
       {{C::kAdd, 0, "X-New", "n"}},
       {"Received: r", "To: t", "X-A: 1", "x-a: 2", "Subject: s", "X-New:n"}},
      {"change the second of a name, any case",
       {{C::kChange, 2, "X-a", "two"}},
       {"Received: r", "To: t", "X-A: 1", "x-a:two", "Subject: s"}},
      {"index 0 is the first",
       {{C::kChange, 0, "subject", "new"}},
       {"Received: r", "To: t", "X-A: 1", "x-a: 2", "Subject:new"}},
      {"an empty value deletes",
       {{C::kChange, 1, "X-A", ""}},
       {"Received: r", "To: t", "x-a: 2", "Subject: s"}},
      {"no such field: added",
       {{C::kChange, 3, "X-A", "3"}},
       {"Received: r", "To: t", "X-A: 1", "x-a: 2", "Subject: s", "X-A:3"}},
      {"no such field, empty value: nothing", {{C::kChange, 1, "Cc", ""}}, before},
      {"insert at the top and after the first",
       {{C::kInsert, 0, "X-Top", "t"}, {C::kInsert, 2, "X-Two", "2"}},
       {"X-Top:t", "Received: r", "X-Two:2", "To: t", "X-A: 1", "x-a: 2", "Subject: s"}},
      {"insert past the end appends",
       {{C::kInsert, 99, "X-Z", "z"}},
       {"Received: r", "To: t", "X-A: 1", "x-a: 2", "Subject: s", "X-Z:z"}},
      {"each change sees the ones before",
       {{C::kAdd, 0, "X-A", "3"}, {C::kChange, 3, "X-A", ""}, {C::kChange, 1, "X-A", ""}},
       {"Received: r", "To: t", "x-a: 2", "Subject: s"}},
  };
  // In the last case the added X-A is the third and is deleted again by index 3; index 1 then
  // removes "X-A: 1", which leaves "x-a: 2".
  for (const HeaderCase& c : cases) {
    std::vector<SpoolHeaderField> fields = Fields(before);
    ApplyHeaderChanges(c.changes, fields);
    EXPECT_EQ(Lines(fields), c.after) << c.name;
  }
}

TEST(MilterChanges, RecipientChangesInOrder) {
  const std::vector<MilterRecipientChange> changes = {{false, "TARO@example.test"},
                                                      {true, "new@example.test"},
                                                      {true, "taro@example.test"},
                                                      {false, "nobody@example.test"}};
  // The first delete takes out both taro entries whatever their case, and the later add puts one
  // back at the end; a delete run after that add would lose it. Deleting an address that is not
  // listed changes nothing.
  EXPECT_EQ(ApplyRecipientChanges(changes, {"taro@example.test", "hanako@example.test", "taro@example.test"}),
            (std::vector<std::string>{"hanako@example.test", "new@example.test", "taro@example.test"}));
}

// Builds a reply as if already decoded. Address and body replies carry their data in text; header
// replies use name, value and index.
milter::Reply Make(char code, std::string text, std::string name = {}, std::string value = {},
                   std::uint32_t index = 0) {
  milter::Reply r;
  r.code = code;
  r.text = std::move(text);
  r.name = std::move(name);
  r.value = std::move(value);
  r.index = index;
  return r;
}

TEST(MilterChanges, AppliedToTheWorkFiles) {
  test::ScratchRoot root;
  const MilterWorkFiles files{root.path() / "B0000000001.RCP", root.path() / "B0000000001.MSG",
                              root.path() / "B0000000001.MFG"};
  WriteAll(files.envelope,
           "Message-ID: <B0000000001@mx.test>\r\nReturn-path: a@remote.test\r\n"
           "Recipient: taro@example.test\r\nRecipient: hanako@example.test\r\n");
  WriteAll(files.message, "Received: r\r\nSubject: s\r\n\r\nold body\r\n.\r\n");
  const fs::path body_file = root.path() / "B0000000001.MMG";
  {
    MilterChanges changes(body_file);
    std::string why;
    EXPECT_TRUE(changes.Take(Make(milter::kReplyDelRcpt, "<Taro@Example.Test>"), &why));
    EXPECT_TRUE(changes.Take(Make(milter::kReplyAddRcpt, "<new@example.test>"), &why));
    EXPECT_TRUE(changes.Take(Make(milter::kReplyChgFrom, "<>"), &why));
    EXPECT_TRUE(changes.Take(Make(milter::kReplyInsHeader, "", "X-Top", "t", 0), &why));
    EXPECT_TRUE(changes.Take(Make(milter::kReplyChgHeader, "", "Subject", "", 1), &why));
    // Chunks split anywhere: the stuffing follows the lines, not the chunks.
    EXPECT_TRUE(changes.Take(Make(milter::kReplyReplBody, "line one\r"), &why));
    // The CR that ended the chunk before and this LF form one line end, so the dot behind them
    // starts a line and is doubled. The two dots at the end are a line of their own once the next
    // chunk brings CR LF, and become three.
    EXPECT_TRUE(changes.Take(Make(milter::kReplyReplBody, "\n.dot line\r\n.."), &why));
    // The body stops without a line end; one is added in the message, since the closing dot must
    // stand on a line of its own.
    EXPECT_TRUE(changes.Take(Make(milter::kReplyReplBody, "\r\nno end"), &why));
    // Refused changes leave the files alone.
    EXPECT_FALSE(changes.Take(Make(milter::kReplyAddRcpt, "<a@b\r\nRecipient: evil@x>"), &why));
    EXPECT_FALSE(changes.Take(Make(milter::kReplyAddHeader, "", "Bad Name", "v"), &why));
    ASSERT_TRUE(ApplyMilterChanges(changes, files));
  }
  EXPECT_EQ(ReadAll(files.envelope),
            "Message-ID: <B0000000001@mx.test>\r\nReturn-path: \r\n"
            "Recipient: hanako@example.test\r\nRecipient: new@example.test\r\n");
  EXPECT_EQ(ReadAll(files.message),
            "X-Top:t\r\nReceived: r\r\n\r\nline one\r\n..dot line\r\n...\r\nno end\r\n.\r\n");
  // The side files are gone.
  EXPECT_FALSE(fs::exists(body_file));
  EXPECT_FALSE(fs::exists(files.message_rebuilt));
}

TEST(MilterChanges, AnEmptyReplacementBodyAndAMessageWithoutSeparator) {
  test::ScratchRoot root;
  const MilterWorkFiles files{root.path() / "B0000000002.RCP", root.path() / "B0000000002.MSG",
                              root.path() / "B0000000002.MFG"};
  // No envelope file is written in this test: header and body changes alone have to succeed
  // without one.
  WriteAll(files.message, "Subject: s\r\nno field\r\n.\r\n");
  {
    MilterChanges changes(root.path() / "B0000000002.MMG");
    ASSERT_TRUE(changes.Take(Make(milter::kReplyAddHeader, "", "X-A", "a"), nullptr));
    ASSERT_TRUE(ApplyMilterChanges(changes, files));
  }
  // The new field goes behind the last field and no empty line is put in, so "no field" still
  // begins the body.
  EXPECT_EQ(ReadAll(files.message), "Subject: s\r\nX-A:a\r\nno field\r\n.\r\n");
  {
    MilterChanges changes(root.path() / "B0000000002.MMG");
    // An empty chunk still counts as a replacement: the old body goes, and the separator the
    // message lacked is now written ahead of the end line.
    ASSERT_TRUE(changes.Take(Make(milter::kReplyReplBody, ""), nullptr));
    ASSERT_TRUE(ApplyMilterChanges(changes, files));
  }
  EXPECT_EQ(ReadAll(files.message), "Subject: s\r\nX-A:a\r\n\r\n.\r\n");
}

}  // namespace
