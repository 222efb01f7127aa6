// The envelope file: what the receiver and the delivery agent write must be
// the same bytes, and what each reads back of a file (its own, or one
// written by hand) must be what it writes again. The golden files in
// spool_envelope/ are the inputs and the expected outputs of a read and a
// write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

using test::ReadAll;

namespace fs = std::filesystem;

fs::path Golden(const std::string& name) {
  return fs::path(__FILE__).parent_path() / "spool_envelope" / name;
}

// Every writer of a new envelope gives the same bytes: the receiver's, line
// by line as the transaction goes, and the published one of the delivery
// agent and the end of data.
TEST(EnvelopeWriters, ReceiverAndPublishedFormsAreTheSameBytes) {
  test::ScratchRoot root;
  const std::string want = ReadAll(Golden("received.rcp"));
  ASSERT_FALSE(want.empty());

  const fs::path by_lines = root.path() / "B0000000042.RCP";
  ASSERT_EQ(CreateRcpFile(by_lines, 42, "mx.example.test", "a@b.test"), RcpCreate::kOk);
  ASSERT_TRUE(AppendRcpRecipient(by_lines, "x@example.test"));
  ASSERT_TRUE(AppendRcpRecipients(by_lines, {"a@b.test", "cc@example.test"}));
  EXPECT_EQ(ReadAll(by_lines), want);

  const fs::path published = root.path() / "published.RCP";
  const std::vector<std::string> recipients = {"x@example.test", "a@b.test", "cc@example.test"};
  ASSERT_TRUE(PublishEnvelope(published, "B0000000042@mx.example.test", "a@b.test", recipients));
  EXPECT_EQ(ReadAll(published), want);

  EnvelopeFile envelope;
  envelope.message_id_line = MessageIdLine(42, "mx.example.test");
  envelope.return_path_line = ReturnPathLine("a@b.test");
  envelope.recipients = recipients;
  EXPECT_EQ(EnvelopeText(envelope), want);
}

// Read, then write again: a well-formed envelope comes back byte for byte in
// both readings; one written by hand comes back in the form each reading
// gives it.
TEST(EnvelopeGolden, ReadThenWrite) {
  struct Case {
    const char* input;
    EnvelopeReading reading;
    const char* expected;  // the input itself for a well-formed envelope
  } cases[] = {
      {"received.rcp", EnvelopeReading::kAsWritten, "received.rcp"},
      {"received.rcp", EnvelopeReading::kAsDelivered, "received.rcp"},
      {"null_sender.rcp", EnvelopeReading::kAsWritten, "null_sender.rcp"},
      {"null_sender.rcp", EnvelopeReading::kAsDelivered, "null_sender.rcp"},
      {"hand_written.rcp", EnvelopeReading::kAsWritten, "hand_written.written.rcp"},
      {"hand_written.rcp", EnvelopeReading::kAsDelivered, "hand_written.delivered.rcp"},
  };
  test::ScratchRoot root;
  for (const Case& c : cases) {
    const bool written = c.reading == EnvelopeReading::kAsWritten;
    SCOPED_TRACE(std::string(c.input) + (written ? " as written" : " as delivered"));
    EnvelopeFile envelope;
    ASSERT_TRUE(ReadEnvelopeFile(Golden(c.input), envelope, c.reading));
    const fs::path out = root.path() / "out.RCP";
    ASSERT_TRUE(PublishEnvelope(out, envelope));
    const std::string want = ReadAll(Golden(c.expected));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(ReadAll(out), want);
    // What was written reads back the same.
    EnvelopeFile again;
    ASSERT_TRUE(ReadEnvelopeFile(out, again, c.reading));
    EXPECT_EQ(again.message_id_line, envelope.message_id_line);
    EXPECT_EQ(again.return_path_line, envelope.return_path_line);
    EXPECT_EQ(again.recipients, envelope.recipients);
  }
}

TEST(EnvelopeRead, MissingOrHeadlessFilesAreNotEnvelopes) {
  test::ScratchRoot root;
  EnvelopeFile envelope;
  EXPECT_FALSE(ReadEnvelopeFile(root.path() / "missing.RCP", envelope));
  std::ofstream(root.path() / "one.RCP") << "Message-ID: <B1@h>\r\n";
  EXPECT_FALSE(ReadEnvelopeFile(root.path() / "one.RCP", envelope));
  EXPECT_EQ(envelope.message_id_line, "Message-ID: <B1@h>");
}

// One line after the head in both readings.
TEST(RecipientLineParse, WrittenValueAndDeliveredAddress) {
  struct Case {
    const char* line;
    bool written;
    const char* value;
    const char* address;
    const char* domain;
  } cases[] = {
      {"Recipient: user@example.test", true, "user@example.test", "user@example.test", "example.test"},
      {"RECIPIENT: <user@Example.Test>", true, "<user@Example.Test>", "user@Example.Test", "Example.Test"},
      {"<bare@example.test>", false, "", "bare@example.test", "example.test"},
      {"recipient:three@x", false, "", "three@x", "x"},  // no blank: not as written
      {"Recipient: localuser", true, "localuser", "localuser", ""},
      {"Recipient: a@semi;colon.test", true, "a@semi;colon.test", "a@semi;colon.test", "semi;colon.test"},
      {"Recipient: a@x.test\r", true, "a@x.test\r", "a@x.test", "x.test"},
      {"Recipient: a@x.test trailing", true, "a@x.test trailing", "a@x.test trailing", "x.test"},
      {"Recipient: a@x.test\tz", true, "a@x.test\tz", "a@x.test\tz", "x.test"},
      {"plain-line-without-at", false, "", "plain-line-without-at", ""},
      {"Recipient: ", true, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const ParsedRecipient r = ParseRecipientLine(c.line);
    EXPECT_EQ(r.written, c.written) << c.line;
    EXPECT_EQ(r.value, c.value) << c.line;
    EXPECT_EQ(r.address, c.address) << c.line;
    EXPECT_EQ(r.domain, c.domain) << c.line;
  }
}

TEST(EnvelopeHeadParse, IdentityAndSender) {
  const EnvelopeHead h =
      ParseEnvelopeHead("Message-ID: <B0000000042@mx.host.test>\r", "Return-path: s@a.test");
  EXPECT_EQ(h.msg_id, "B0000000042@mx.host.test");
  EXPECT_EQ(h.queue_id, "B0000000042");
  EXPECT_EQ(h.host, "mx.host.test");
  EXPECT_EQ(h.from, "s@a.test");
  EXPECT_EQ(ParseEnvelopeHead("Message-ID: <B1@h>", "Return-path: ").from, "");  // null sender

  // The receiver's reading of line 2 and of any line's value.
  EXPECT_EQ(SenderOf("Return-path: s@a.test"), "s@a.test");
  EXPECT_EQ(SenderOf("RETURN-PATH: \"a b\"@x"), "\"a b\"@x");
  EXPECT_EQ(SenderOf("Return-path: "), "");
  EXPECT_EQ(SenderOf("X-Other: s@a.test"), "");
  EXPECT_EQ(LineValue("Recipient: a b").value_or("-"), "a b");
  EXPECT_EQ(LineValue("Return-path: ").value_or("-"), "");
  EXPECT_FALSE(LineValue("Recipient:x").has_value());
}

}  // namespace
}  // namespace orvel::common
