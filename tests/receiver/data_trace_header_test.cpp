// The trace header of DATA (built-in and header.dat template) and the
// carbon copies added to the envelope.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "receiver/carbon_copy.h"
#include "receiver/trace_header.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

// A fixed date makes the headers the same on every run, so they can be compared as whole texts.
constexpr const char* kDate = "Mon, 01 Jan 2024 00:00:00 +0000";
constexpr const char* kDefaultTemplate =
    "Received: from &HELO (unverified [&ORIGIN-IP]) by &MTA-NAME\r\n"
    "\t(&SOFT-NAME &SOFT-VER) with ESMTP id <&MSG-ID@&MTA-NAME>\r\n"
    "\t&PER{for <&RECIPIENT>}; &DATETIME\r\n";

// The count of local recipients is passed apart from the list. A count smaller than the list means
// that some recipients are foreign, which decides the conditional blocks of a template.
TraceValues Values(std::vector<std::string> recipients, std::size_t local) {
  TraceValues v;
  v.sender = "a@b.test";
  v.recipients = std::move(recipients);
  v.local_recipients = local;
  v.client_address = "192.0.2.7";
  v.client_host = "client.host";
  v.local_name = "mx.example.test";
  v.helo_name = "helo.test";
  v.date_text = kDate;
  v.msg_number = 7;
  return v;
}

TEST(TraceHeader, BuiltInWithAndWithoutTls) {
  TraceValues v = Values({"x@example.test"}, 1);
  EXPECT_EQ(BuiltInTraceHeader(v),
            "Received: from helo.test (unverified [192.0.2.7]) by mx.example.test\r\n"
            "\t(ORVEL ESMTP Receiver (4.AG)) with ESMTP id <B0000000007@mx.example.test>;\r\n"
            "\tMon, 01 Jan 2024 00:00:00 +0000\r\n");
  // With TLS details the header gains a line of its own for them, and the id moves from the end of
  // the ESMTP line to the line after it.
  v.tls_info = TlsInfoText("TLSv1.3", "TLS_AES_256_GCM_SHA384");
  EXPECT_EQ(BuiltInTraceHeader(v),
            "Received: from helo.test (unverified [192.0.2.7]) by mx.example.test\r\n"
            "\t(ORVEL ESMTP Receiver (4.AG)) with ESMTP\r\n"
            "\t(version=TLSv1.3,cipher=TLS_AES_256_GCM_SHA384)\r\n"
            "\tid <B0000000007@mx.example.test>;\r\n"
            "\tMon, 01 Jan 2024 00:00:00 +0000\r\n");
}

TEST(TraceHeader, TemplateCases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> recipients;
    std::size_t local;
    std::string expected;
  };
  // A PER block needs exactly one recipient, RCV a local one and SND a foreign one; with two
  // recipients the PER text goes but the semicolon after it stays. Names match by their beginning
  // in any case, so &origin-ipx gives the address and a left-over x, while an unknown name stays
  // as written. A continuation line that expands to nothing disappears.
  const Case cases[] = {
      {"default template, one recipient",
       kDefaultTemplate,
       {"x@example.test"},
       1,
       "Received: from helo.test (unverified [192.0.2.7]) by mx.example.test\r\n"
       "\t(ORVEL ESMTP Receiver (4.AG)) with ESMTP id <B0000000007@mx.example.test>\r\n"
       "\tfor <x@example.test>; Mon, 01 Jan 2024 00:00:00 +0000\r\n"},
      {"default template, two recipients",
       kDefaultTemplate,
       {"x@example.test", "y@e.test"},
       1,
       "Received: from helo.test (unverified [192.0.2.7]) by mx.example.test\r\n"
       "\t(ORVEL ESMTP Receiver (4.AG)) with ESMTP id <B0000000007@mx.example.test>\r\n"
       "\t; Mon, 01 Jan 2024 00:00:00 +0000\r\n"},
      {"SND block gone with only local recipients",
       "Received: from &HELO &SND{(unverified [&ORIGIN-IP]) }by &MTA-NAME\r\n",
       {"x@example.test"},
       1,
       "Received: from helo.test by mx.example.test\r\n"},
      {"SND block kept with a foreign recipient",
       "Received: from &HELO &SND{(unverified [&ORIGIN-IP]) }by &MTA-NAME\r\n",
       {"x@example.test", "far@away.test"},
       1,
       "Received: from helo.test (unverified [192.0.2.7]) by mx.example.test\r\n"},
      {"PER inside RCV",
       "X-Local: &RCV{yes &PER{only <&RECIPIENT>} done}\r\n",
       {"x@example.test"},
       1,
       "X-Local: yes only <x@example.test> done\r\n"},
      {"RCV failing drops its block",
       "X-Local: &RCV{yes}&SENDER\r\n",
       {"far@away.test"},
       0,
       "X-Local: a@b.test\r\n"},
      {"TLSINFO on a plain connection leaves no trailing blank",
       "X-Tls: by mx \t&TLSINFO\r\n",
       {"x@example.test"},
       1,
       "X-Tls: by mx\r\n"},
      {"names by their beginning, ORIGIN-IP before ORIGIN",
       "X-O: &ORIGIN-IP &ORIGIN &origin-ipx &ENVEJUGE &unknown\r\n",
       {"x@example.test"},
       1,
       "X-O: 192.0.2.7 client.host 192.0.2.7x yes &unknown\r\n"},
      {"UNIQID", "X-Id: &UNIQID\r\n", {"x@example.test"}, 1, "X-Id: bf2a27952a2ae3c8f5b2aaaae72adc4d\r\n"},
      {"comments and continuation lines",
       "' a comment\r\n\r\nX-A: one\r\n two\r\n\t&PER{}\r\n",
       {"x@example.test", "y@example.test"},
       2,
       "X-A: one\r\n two\r\n"},
  };
  for (const Case& c : cases) {
    // The expected UNIQID is a fixed text, so it has to follow from the values passed in and not
    // from a clock or a random source.
    const TraceHeader h = ExpandHeaderTemplate(c.text, Values(c.recipients, c.local));
    EXPECT_TRUE(h.template_used) << c.name;
    EXPECT_EQ(h.text, c.expected) << c.name;
  }
}

TEST(TraceHeader, KeptLinesAndTemplatesWithoutLines) {
  // Three of these headers are taken out of the text and handed back in fields of their own, with
  // their names matched in any case. Variables are expanded in them as well, as the Return-Path
  // shows.
  const TraceHeader h = ExpandHeaderTemplate(
      "Return-Path: <&SENDER>\r\nX-A: 1\r\nreply-to: r@x\r\nSender: s@x\r\n", Values({"x@example.test"}, 1));
  EXPECT_EQ(h.text, "X-A: 1\r\n");
  EXPECT_EQ(h.kept_return_path, "Return-Path: <a@b.test>\r\n");
  EXPECT_EQ(h.kept_reply_to, "reply-to: r@x\r\n");
  EXPECT_EQ(h.kept_sender, "Sender: s@x\r\n");
  // Comments and empty lines do not count as content. With nothing left the flag is false, so a
  // caller can tell this from a template that was applied.
  EXPECT_FALSE(ExpandHeaderTemplate("' only a comment\r\n\r\n", Values({}, 0)).template_used);
  EXPECT_FALSE(ExpandHeaderTemplate("", Values({}, 0)).template_used);
}

TEST(CarbonCopy, EntriesAndOptions) {
  struct Case {
    const char* entry;
    const char* sender;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"archive@example.test", "a@b.test", {"archive@example.test"}},
      {"*@b.test|copy@x", "A@B.TEST", {"copy@x"}},
      {"*@b.test|copy@x", "a@c.test", {}},
      {"*@b.test,1|copy@x", "a@b.test", {"copy@x"}},
      {"*@b.test,0|copy@x", "a@b.test", {}},
      {"*@b.test,0|copy@x", "a@c.test", {"copy@x"}},
      {"*,2|copy@x", "a@c.test", {}},
      {"*@c.test,3|copy@x", "a@c.test", {"a@c.test", "copy@x"}},
      {"x*,2|copy@x", "a@c.test", {"a@c.test", "copy@x"}},
      // The null sender matches only "*" and never becomes a recipient.
      {"*|copy@x", "", {"copy@x"}},
      {"*,3|copy@x", "", {"copy@x"}},
      {"a*,3|copy@x", "", {}},
      {"a*,2|copy@x", "", {"copy@x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarbonCopyRecipients(c.entry, c.sender), c.expected) << c.entry << " / " << c.sender;
  }
}

TEST(CarbonCopy, AppendedToTheEnvelopeUnlessTheClientIsExempt) {
  test::ScratchRoot root;
  const fs::path rcp = root.path() / "B0000000001.RCP";
  const fs::path exempt = root.path() / "ccdisableip.dat";
  std::ofstream(exempt) << "' exempt clients\r\n\r\n 192.0.2.1\r\n10.0.*\r\n";
  const std::vector<std::string> copies = {"all@example.test", "*,2|both@example.test"};
  ASSERT_EQ(common::CreateRcpFile(rcp, 1, "mx", "a@b.test"), common::RcpCreate::kOk);
  AddCarbonCopies(rcp, copies, "a@b.test", "10.0.3.4", exempt);
  std::vector<std::string> lines;
  ASSERT_TRUE(common::ReadRcpLines(rcp, lines));
  EXPECT_EQ(common::RcpRecipients(lines), std::vector<std::string>{});
  EXPECT_EQ(IsCcDisabledAddress(exempt, "192.0.2.1"), 0);  // the line begins with a blank
  // The leading blank keeps this client from being exempt, so the entries are applied. The plain
  // address is added, but "*,2" acts on a mismatch and "*" matches the sender, so the second entry
  // adds nobody.
  AddCarbonCopies(rcp, copies, "a@b.test", "192.0.2.1", exempt);
  ASSERT_TRUE(common::ReadRcpLines(rcp, lines));
  EXPECT_EQ(common::RcpRecipients(lines), (std::vector<std::string>{"all@example.test"}));
}

}  // namespace
