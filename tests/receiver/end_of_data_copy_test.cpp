// The end of data's copy of a message for its recipients: line ends, the
// header fields it adds, list subjects, attachment stripping; and the
// header scan that the later checks read, by name and through an open file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/unique_fd.h"
#include "receiver/header_scan.h"
#include "receiver/message_copy.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;

namespace {

// Fixed values let the tests compare whole copies byte for byte. Number 12 reappears zero-padded
// to ten digits, as B0000000012, both in an added Message-Id and in the archive link of a stripped
// message. The sender becomes an added From, and the date text is copied as it stands into an
// added Date.
CopySettings Settings() {
  CopySettings s;
  s.msg_number = 12;
  s.local_name = "mx.example.test";
  s.sender = "a@b.test";
  s.date_text = "Mon, 01 Jan 2024 00:00:00 +0000";
  return s;
}

// No lists at all.
ListAccess NoLists() {
  // Every address is answered with 0, so no recipient counts as a list. Only check_sender is
  // assigned; save_info keeps its default.
  ListAccess lists;
  lists.check_sender = [](std::string_view, std::string_view, common::ListNumber*, bool) { return 0; };
  return lists;
}

// One list "ml@example.test" that tags with "[ml:%05d]", number 8.
ListAccess OneList(bool orign) {
  ListAccess lists;
  lists.check_sender = [](std::string_view, std::string_view list, common::ListNumber* out, bool take) {
    // Any other address gets 0, so these lists also serve a copy for an ordinary recipient.
    if (list != "ml@example.test") return 0;
    // The tag and number are handed out only when the caller passes a place for them and asks to
    // take them. A plain query still gets 1 and leaves the output untouched.
    if (out != nullptr && take) {
      out->pattern = "[ml:%05d]";
      out->number = 8;
      out->tag = "[ml:00008]";
    }
    return 1;
  };
  // orign is captured by value because the lambda outlives this function's parameter; a reference
  // would dangle once OneList returns.
  lists.save_info = [orign](std::string_view) {
    ListAccess::SaveInfo info;
    info.folder = "/nonexistent/";
    // The trailing slash matters: the expected link is this text followed directly by the
    // message's file name.
    info.url = "http://archive.example.test/ml/";
    info.orign = orign;
    return info;
  };
  return lists;
}

std::string Copy(const std::string& in, const CopyRecipient& who, const ListAccess& lists,
                 CopyOutcome* outcome = nullptr) {
  // A local outcome is always passed, so callers that don't care about it can leave the pointer
  // null.
  CopyOutcome o;
  std::string out = CopyMessageText(in, Settings(), who, lists, o);
  if (outcome != nullptr) *outcome = o;
  return out;
}

// Everything but the address keeps its default; the list tests set is_list and the other switches
// themselves.
CopyRecipient Ordinary() {
  CopyRecipient r;
  r.address = "x@example.test";
  return r;
}

// Whole outputs are compared, which also fixes the order: added fields follow the message's own,
// right before the blank line, From before To and Message-Id before Date.
TEST(CopyRules, HeaderFieldsAddedOnlyWhenMissing) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // With all five fields present nothing may be added, so any difference in a case built on this
  // comes from the body or the line ends.
  const std::string all = "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\nTo: t@x\r\nSubject: s\r\n";
  // In the last case a lone LF gains a CR, while the two CRs before an LF shrink to one, so
  // "lf\r\r\n" comes out as "lf\r\n".
  const Case cases[] = {
      {"complete header untouched", all + "\r\nbody\r\n.\r\n", all + "\r\nbody\r\n.\r\n"},
      {"no From: From and undisclosed To added",
       "Message-Id: <m@h>\r\nDate: d\r\nTo: t@x\r\n\r\nbody\r\n.\r\n",
       "Message-Id: <m@h>\r\nDate: d\r\nTo: t@x\r\nFrom: a@b.test\r\n"
       "To: undisclosed-recipients:;\r\n\r\nbody\r\n.\r\n"},
      {"a From without To gets neither", "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\n\r\nbody\r\n.\r\n",
       "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\n\r\nbody\r\n.\r\n"},
      {"Message-Id and Date added", "From: f@x\r\n\r\nbody\r\n.\r\n",
       "From: f@x\r\nMessage-Id: <B0000000012@mx.example.test>\r\n"
       "Date: Mon, 01 Jan 2024 00:00:00 +0000\r\n\r\nbody\r\n.\r\n"},
      {"no blank line before the dot: an empty body", "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\n.\r\n",
       "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\n\r\n.\r\n"},
      {"a line that is no field ends the header",
       "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\nno colon here\r\n.\r\n",
       "Message-Id: <m@h>\r\nDate: d\r\nFrom: f@x\r\n\r\nno colon here\r\n.\r\n"},
      {"line ends made CR LF", all + "\nbare\nlf\r\r\nend\r\n.\r\n", all + "\r\nbare\r\nlf\r\nend\r\n.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Copy(c.in, Ordinary(), NoLists()), c.out) << c.name;
}

TEST(CopyRules, KeptHeaderDatLinesAndReceivedCount) {
  CopySettings s = Settings();
  s.kept_sender = "Sender: s@kept\r\n";
  s.kept_return_path = "Return-Path: <rp@kept>\r\n";
  s.kept_reply_to = "Reply-To: r@kept\r\n";
  CopyOutcome o;
  const std::string out = CopyMessageText(
      "Received: a\r\nReceived: b\r\n\tcontinued\r\nreceived: c\r\nMessage-Id: <m@h>\r\n"
      "Date: d\r\nFrom: f@x\r\nReply-To: mine@x\r\n\r\nReceived: not a field\r\n.\r\n",
      s, Ordinary(), NoLists(), o);
  // Three fields count: the name is matched in any case, so "received: c" is included, while the
  // continuation line and the "Received:" in the body are not.
  EXPECT_EQ(o.received, 3);
  // The blank line is part of the searched text, so this also proves that the kept lines close the
  // header, Sender first and Return-Path after it.
  EXPECT_NE(out.find("Sender: s@kept\r\nReturn-Path: <rp@kept>\r\n\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("r@kept"), std::string::npos) << out;  // the message has a Reply-To
}

TEST(CopyRules, ListCopyTagsTheSubjectAndNamesTheListForReplies) {
  CopyRecipient list;
  list.address = "ml@example.test";
  list.is_list = true;
  CopyOutcome o;
  // The message has no From and carries an older tag, number 7, behind "Re:", so one copy shows
  // the added From, the new tag and the removal of the old one.
  const std::string out = Copy(
      "Message-Id: <m@h>\r\nDate: d\r\nSubject: Re: [ml:00007] hello\r\n\tworld\r\n"
      "\r\nbody\r\n.\r\n",
      list, OneList(false), &o);
  EXPECT_TRUE(o.subject_taken);
  // The 8 comes from OneList's check_sender, which gives it only to a caller that takes a number.
  EXPECT_EQ(o.list_number, 8u);
  // The list's tag comes first; continuation lines are joined.
  const std::string subject = out.substr(out.find("Subject: "));
  EXPECT_TRUE(subject.starts_with("Subject: [ml:00008]")) << out;
  // The line break and the tab of the folded subject become a single space.
  EXPECT_NE(subject.find("hello world\r\n"), std::string::npos) << out;
  EXPECT_EQ(subject.find("[ml:00007]"), std::string::npos) << out;
  EXPECT_NE(out.find("From: a@b.test\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Reply-To: ml@example.test\r\n"), std::string::npos) << out;
  // A list whose ReplyTo is off gets no Reply-To.
  list.reply_to_off = true;
  EXPECT_EQ(Copy("Subject: x\r\n\r\nb\r\n.\r\n", list, OneList(false)).find("Reply-To"), std::string::npos);
}

TEST(CopyRules, AttachmentsStrippedForAListThatSaysSo) {
  const std::string in =
      "From: f@x\r\nMessage-Id: <m@h>\r\nDate: d\r\nSubject: s\r\n"
      "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
      "preamble\r\n"
      "--BB\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nfirst text\r\n"
      "--BB\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
      "--BB\r\nContent-Type: text/plain\r\n\r\nsecond text\r\n"
      "--BB--\r\nepilogue\r\n.\r\n";
  CopyRecipient list;
  list.address = "ml@example.test";
  list.is_list = true;
  list.strip_attachments = true;
  CopyOutcome o;
  const std::string out = Copy(in, list, OneList(true), &o);
  // The flags tell the steps apart: the boundary was found in the header, parts were removed, and
  // the list's own orign setting, true here, was passed on.
  EXPECT_TRUE(o.boundary_noted);
  EXPECT_TRUE(o.stripped);
  EXPECT_TRUE(o.list_save_orign);
  // The first empty line ends the header; adding 4 skips its two CR LF pairs, so the searches
  // below can't hit a header field.
  const std::string body = out.substr(out.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.substr(0, body.find("--BB\r\nConten-Type")),
            "preamble\r\n--BB\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nfirst text\r\n");
  // The link stands in for the removed parts. The closing delimiter and the epilogue must survive
  // after it, or the multipart body would be left open.
  EXPECT_NE(body.find("\r\nhttp://archive.example.test/ml/B0000000012.EML\r\n\r\n"
                      "\r\n\r\n--BB--\r\nepilogue\r\n.\r\n"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("JVBERi0"), std::string::npos);
  // Only the first text part is kept; a later one goes too, even though it is plain text.
  EXPECT_EQ(body.find("second text"), std::string::npos);
  // The same message to an ordinary recipient keeps everything.
  EXPECT_NE(Copy(in, Ordinary(), OneList(true)).find("JVBERi0"), std::string::npos);
  // A signed message is never stripped.
  std::string signed_in = in;
  // 15 is the length of "multipart/mixed", so only the type changes and the boundary parameter
  // stays.
  signed_in.replace(signed_in.find("multipart/mixed"), 15, "multipart/signed");
  EXPECT_NE(Copy(signed_in, list, OneList(true)).find("JVBERi0"), std::string::npos);
}

TEST(HeaderScan, FieldsTheChecksRead) {
  HeaderScan scan;
  ScanHeaderText(
      "Message-ID: <abc@mail.example.test>\r\nDate: Mon, 1 Jan 2024\r\nFrom: late@x\r\n"
      "Subject: first\r\n part\r\nSubject: second\r\nContent-Type: multipart/report;\r\n"
      " report-type=disposition-notification\r\n\r\nFrom: body@x\r\n",
      true, scan);
  // Only the part after the "@" is kept, without the closing bracket.
  EXPECT_EQ(scan.message_id_domain, "mail.example.test");
  EXPECT_EQ(scan.date, "Mon, 1 Jan 2024");
  EXPECT_EQ(scan.from, "");  // a From after the Date is not taken
  // The folded line is joined with no space, unlike in a list copy, and the second Subject is
  // ignored.
  EXPECT_EQ(scan.subject, "firstpart");
  // The raw form ends each line of the field with a newline, so the fold can still be seen.
  EXPECT_EQ(scan.raw_subject, "first\npart\n");
  // The report type stands on a continuation line, so the scan has to look at the unfolded
  // Content-Type.
  EXPECT_TRUE(scan.read_receipt);
}

// The end of data reads the message through the session's open file when
// it can, by name otherwise: both readings give the same scan and the same
// copy, whatever the lines (long ones cut into pieces, a NUL, no final line
// end, a part read across the reader's blocks).
TEST(CopyRules, TheOpenFileIsReadAsTheNamedOneIs) {
  test::ScratchRoot root;
  const std::string header = "Message-ID: <abc@mail.example.test>\r\nDate: d\r\nSubject: s\r\n";
  const std::string cases[] = {
      header + "\r\nbody\r\n.\r\n",
      header + "X-Long: " + std::string(3000, 'x') + "\r\n\r\n" + std::string(2500, 'y') + "\r\n.\r\n",
      header + "X-Nul: a" + std::string(1, '\0') + "b\r\nFrom: f@x\r\n\r\nbo\0dy\r\n.\r\n",
      header + "\r\n" + std::string(70000, 'z') + "\r\n" + std::string(1022, 'w') + "\r\nend",
      "Subject: only\r\n",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::filesystem::path in = root.path() / "B1.MSG";
    test::WriteAll(in, text);
    // A fresh descriptor starts at position 0, which the last check of the loop relies on; it is
    // closed at the end of each pass.
    const platform::UniqueFd fd(::open(in.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());

    HeaderScanOptions options;
    // Both optional checks are switched on so that their code runs in the two readings as well.
    options.read_receipt_wanted = true;
    options.attachment_wanted = true;
    HeaderScan by_name;
    HeaderScan by_fd;
    ASSERT_TRUE(ScanMessageFile(in, options, by_name));
    ScanMessageFd(fd.get(), options, by_fd);
    EXPECT_EQ(by_fd.message_id_domain, by_name.message_id_domain);
    EXPECT_EQ(by_fd.date, by_name.date);
    EXPECT_EQ(by_fd.from, by_name.from);
    EXPECT_EQ(by_fd.subject, by_name.subject);
    EXPECT_EQ(by_fd.raw_subject, by_name.raw_subject);
    EXPECT_EQ(by_fd.attachment, by_name.attachment);

    CopyOutcome named_outcome;
    CopyOutcome fd_outcome;
    ASSERT_TRUE(CopyMessageForRecipient(in, root.path() / "named.TMP", Settings(), Ordinary(), NoLists(),
                                        named_outcome));
    // O_TRUNC is needed because each pass reuses the name: a short message would otherwise keep
    // the tail of a longer one before it.
    const platform::UniqueFd out(
        ::open((root.path() / "fd.TMP").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    // The descriptor has already been through the scan, so this also shows that one reading
    // doesn't spoil the next.
    ASSERT_TRUE(CopyMessageForRecipient(fd.get(), out.get(), Settings(), Ordinary(), NoLists(), fd_outcome));
    EXPECT_EQ(test::ReadAll(root.path() / "fd.TMP"), test::ReadAll(root.path() / "named.TMP"));
    EXPECT_EQ(fd_outcome.received, named_outcome.received);
    // The open file's position is left where it was.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
  }
}

}  // namespace
