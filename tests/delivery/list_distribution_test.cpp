// The list distribution: pieces of the list copy for the members, the list
// header lines, repeated attempts, and what an interrupted distribution
// leaves for the next attempt.
#include "delivery/list_distribution.h"

#include <gtest/gtest.h>

#include <map>

#include "common/spool/spool_envelope.h"
#include "delivery/list_copy.h"
#include "delivery/list_delivery.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

// Distributes a mail to a list through RestorMLRCPFile and compares the pieces published in the
// work folder, each an .RCP envelope with an .MSG copy of the same name. QueueMessage supplies the
// message and Distribute makes one attempt, so calling Distribute again with the same RcpInfo
// stands for a later attempt at the same message. Pieces reads the envelopes back for comparison.
// The last two tests call WriteListCopy and DistributionId directly, without a list.
constexpr char kListMail[] =
    "From: friend@example.net\r\n"
    "Sender: someone@example.net\r\n"
    "X-Unsub: old text\r\n"
    "\tfolded on\r\n"
    "Subject: news\r\n"
    "\r\n"
    "Sender: in the body stays\r\n"
    "body\r\n";

// These lines end the header of each copy while ExtendHeader is on. The second contains the
// message base, so the text fits only a message queued as B0000000123.
constexpr char kListLines[] =
    "Sender: ml-request@example.com\r\n"
    "Resent-Message-Id: <B0000000123@mail.example.com>\r\n"
    "Resent-From: ml@example.com\r\n"
    "X-Unsub: To leave, send text 'LEAVE' to <ml-request@example.com>\r\n";

class ListDistribution : public LocalDeliveryTest {
 protected:
  // The folder name joins the list address and the message base, so two messages to one list never
  // share a folder.
  [[nodiscard]] fs::path Work() const { return spool_ / "lists" / "ml@example.com-B0000000123"; }

  static void SetDword(const std::string& list, const std::string& name, std::uint32_t value) {
    platform::RegWriteDword(ListKey(list), name, value);
  }

  int Distribute(RcpInfo& rcp) { return RestorMLRCPFile(rcp, "ml@example.com", 1); }

  // Envelope recipients and return path of each published piece, by name.
  std::map<std::string, std::vector<std::string>> Pieces(std::string* return_path = nullptr) const {
    // The map sorts by file name, so two results can be compared whole, whatever order the folder
    // was read in.
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& name : Entries(Work())) {
      // The length is tested first because size() - 4 would wrap around for a shorter name.
      if (name.size() < 4 || name.substr(name.size() - 4) != ".RCP") continue;
      common::EnvelopeFile env;
      EXPECT_TRUE(common::ReadEnvelopeFile(Work() / name, env));
      // Each envelope overwrites the value, so the caller gets the return path of the last one
      // read.
      if (return_path != nullptr) *return_path = env.return_path_line;
      out[name] = env.recipients;
    }
    return out;
  }
};

TEST_F(ListDistribution, PiecesByCountCarryTheListCopy) {
  AddList("ml@example.com",
          {"a@example.com", "b@example.com", "c@example.net", "d@example.net", "e@example.org"});
  // Members are dealt out in turn over two pieces: the first, third and fifth go to piece 1, the
  // second and fourth to piece 2.
  SetDword("ml@example.com", "MaxDivide", 2);
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);

  std::string return_path;
  const auto pieces = Pieces(&return_path);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces.at("B0000000123-M00000001.RCP"),
            (std::vector<std::string>{"a@example.com", "c@example.net", "e@example.org"}));
  EXPECT_EQ(pieces.at("B0000000123-M00000002.RCP"),
            (std::vector<std::string>{"b@example.com", "d@example.net"}));
  EXPECT_EQ(return_path, "Return-path: ");  // BounceAction 0: the null sender

  // The message's own Sender line and its folded X-Unsub line are gone, continuation included. The
  // list's lines stand at the end of the header, and the "Sender:" line in the body is left alone.
  const std::string expected = std::string("From: friend@example.net\r\nSubject: news\r\n") + kListLines +
                               "\r\nSender: in the body stays\r\nbody\r\n";
  for (const char* piece : {"B0000000123-M00000001.MSG", "B0000000123-M00000002.MSG"})
    EXPECT_EQ(ReadText(Work() / piece), expected) << piece;
  // Nothing but the published pieces is left.
  EXPECT_EQ(Entries(Work()),
            (std::vector<std::string>{"B0000000123-M00000001.MSG", "B0000000123-M00000001.RCP",
                                      "B0000000123-M00000002.MSG", "B0000000123-M00000002.RCP"}));
}

TEST_F(ListDistribution, PiecesByDomainAreNumberedInNameOrder) {
  AddList("ml@example.com", {"a@example.com", "b@example.com", "c@example.com", "x@example.net"});
  SetDword("ml@example.com", "MaxDivide", 0);
  // Here the split is made within each domain, into at most two pieces. The three example.com
  // members give a, c and b, and the single example.net member gives one piece, so there are three
  // in all.
  SetDword("ml@example.com", "DomainDivide", 2);
  // With BounceAction 1 the envelope carries the original sender as its return path.
  SetDword("ml@example.com", "BounceAction", 1);
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);
  std::string return_path;
  const auto pieces = Pieces(&return_path);
  EXPECT_EQ(return_path, "Return-path: friend@example.net");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.at("B0000000123-M00000001.RCP"),
            (std::vector<std::string>{"a@example.com", "c@example.com"}));
  EXPECT_EQ(pieces.at("B0000000123-M00000002.RCP"), (std::vector<std::string>{"b@example.com"}));
  EXPECT_EQ(pieces.at("B0000000123-M00000003.RCP"), (std::vector<std::string>{"x@example.net"}));
}

TEST_F(ListDistribution, SettingsOfTheList) {
  AddList("ml@example.com", {"a@example.com"});
  // Turning ExtendHeader off stops the adding of the list's lines, but not the removal of those
  // the message came with.
  SetDword("ml@example.com", "ExtendHeader", 0);
  // BounceAction 2 takes the return path from BouncesTo.
  SetDword("ml@example.com", "BounceAction", 2);
  platform::RegWriteString(ListKey("ml@example.com"), "BouncesTo", "owner@example.com");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);
  std::string return_path;
  ASSERT_EQ(Pieces(&return_path).size(), 1u);
  EXPECT_EQ(return_path, "Return-path: owner@example.com");
  // The list's own lines go, and none come back.
  EXPECT_EQ(ReadText(Work() / "B0000000123-M00000001.MSG"),
            "From: friend@example.net\r\nSubject: news\r\n\r\nSender: in the body stays\r\nbody\r\n");
}

TEST_F(ListDistribution, OutcomesOfOneMessage) {
  AddList("ml@example.com", {"a@example.com", "b@example.com"});
  AddList("empty@example.com", {});
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);
  const auto first = Pieces();
  const std::string copy = ReadText(Work() / "B0000000123-M00000001.MSG");

  // Again: distributed already, nothing changes.
  WriteText(rcp.mMSG, "Subject: other\r\n\r\nother\r\n");
  EXPECT_EQ(Distribute(rcp), kListHandled);
  EXPECT_EQ(Pieces(), first);
  EXPECT_EQ(ReadText(Work() / "B0000000123-M00000001.MSG"), copy);

  // A list without members: the sender is to be told.
  RcpInfo empty = QueueMessage("B0000000124", "friend@example.net", "empty@example.com", kListMail);
  // An empty list is a final failure, while the missing message below is a temporary one that is
  // to be tried again.
  EXPECT_EQ(RestorMLRCPFile(empty, "empty@example.com", 1), kListUndeliverable);
  // The report goes to the message's sender about the list.
  EXPECT_EQ(empty.mFrom, "friend@example.net");
  EXPECT_EQ(empty.mTo, "empty@example.com");
  EXPECT_EQ(Entries(spool_ / "lists" / "empty@example.com-B0000000124"), std::vector<std::string>{});

  // The message is gone: the recipient waits, nothing is published.
  RcpInfo gone = QueueMessage("B0000000125", "friend@example.net", "ml@example.com", kListMail);
  fs::remove(gone.mMSG);
  EXPECT_EQ(Distribute(gone), kListTryLater);
  // 451 is an SMTP reply code for a temporary failure, in keeping with kListTryLater.
  EXPECT_NE(gone.mAnswer.find("451 "), std::string::npos);
  EXPECT_EQ(Entries(spool_ / "lists" / "ml@example.com-B0000000125"), std::vector<std::string>{});
}

TEST_F(ListDistribution, AnInterruptedDistributionIsFinishedOrRedone) {
  AddList("ml@example.com", {"a@example.com", "b@example.com", "c@example.com"});
  // Three members over three pieces give one recipient each, so every piece can be put in a state
  // of its own.
  SetDword("ml@example.com", "MaxDivide", 3);
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);
  const auto complete = Pieces();
  const std::string copy = ReadText(Work() / "B0000000123-M00000001.MSG");

  // Cut short while publishing: piece 1 is out, piece 2 has lost its
  // message to the recovery, piece 3 still waits in the complete set.
  const fs::path ready = Work() / "$ready";
  fs::create_directories(ready);
  // The set in "$ready" keeps the list copy beside the envelopes, and the pieces still to be
  // published get their message text from it.
  WriteText(ready / "list-copy", copy);
  // An envelope that is back in "$ready" marks a piece as not yet published.
  fs::rename(Work() / "B0000000123-M00000002.RCP", ready / "B0000000123-M00000002.RCP");
  fs::remove(Work() / "B0000000123-M00000002.MSG");
  fs::rename(Work() / "B0000000123-M00000003.RCP", ready / "B0000000123-M00000003.RCP");
  fs::remove(Work() / "B0000000123-M00000003.MSG");
  EXPECT_EQ(Distribute(rcp), kListHandled);
  // Equal envelopes show that the attempt finished the old set: no member is missing and none
  // appears twice.
  EXPECT_EQ(Pieces(), complete);
  for (const char* piece : {"B0000000123-M00000002.MSG", "B0000000123-M00000003.MSG"})
    EXPECT_EQ(ReadText(Work() / piece), copy) << piece;
  EXPECT_FALSE(fs::exists(ready));

  // Cut short before the set was complete: what was made is discarded and
  // the distribution starts again.
  fs::remove_all(Work());
  fs::create_directories(Work() / "$parts");
  WriteText(Work() / "$parts" / "B0000000123-M00000001.$CP",
            "Message-ID: <x>\r\nReturn-path: \r\nRecipient: z@example.com\r\n");
  EXPECT_EQ(Distribute(rcp), kListHandled);
  EXPECT_EQ(Pieces(), complete);
  EXPECT_FALSE(fs::exists(Work() / "$parts"));
}

// The list's module runs once, on the list copy, before the pieces are
// made from it; the record it runs with takes ModuleCharSet as its charset.
TEST_F(ListDistribution, TheListModuleWorksOnTheCopyEveryPieceGets) {
  // The module library and the program it runs are copied to the program folder, where the
  // AutoModule command names them without a path.
  fs::copy_file(SLUICE_LIBRARY, program_ / "sluice.so");
  fs::copy_file(SLUICE_PROBE, program_ / "append");
  const fs::path footer = root_.path() / "footer.txt";
  WriteText(footer, "-- the list's footer\r\n");
  AddList("ml@example.com", {"a@example.com", "b@example.com", "c@example.net"});
  SetDword("ml@example.com", "MaxDivide", 2);
  platform::RegWriteString(ListKey("ml@example.com"), "AutoModule",
                           "sluice.so append+-a $MAIL$ \"" + footer.string() + "\"");
  platform::RegWriteString(ListKey("ml@example.com"), "ModuleCharSet", "iso-2022-jp");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ml@example.com", kListMail);
  ASSERT_EQ(Distribute(rcp), kListHandled);

  // The footer appears once in each piece. Had the module run for every piece on the shared copy,
  // it would appear twice.
  const std::string expected = std::string("From: friend@example.net\r\nSubject: news\r\n") + kListLines +
                               "\r\nSender: in the body stays\r\nbody\r\n-- the list's footer\r\n";
  ASSERT_EQ(Pieces().size(), 2u);
  for (const char* piece : {"B0000000123-M00000001.MSG", "B0000000123-M00000002.MSG"})
    EXPECT_EQ(ReadText(Work() / piece), expected) << piece;

  const MailboxControl module = ListModuleRecord(ListKey("ml@example.com"));
  EXPECT_EQ(module.charset, "iso-2022-jp");
  EXPECT_EQ(module.autoprocess, 1);
  // A list without an AutoModule value gives a record with autoprocess 0.
  EXPECT_EQ(ListModuleRecord(ListKey("other@example.com")).autoprocess, 0);
}

TEST(ListCopy, LineEndsAndHeaderForms) {
  ListHeaderLines h{true, "ml", "example.com", "B1@h"};
  // The added lines must follow the line ends of the message, so the expected text is built once
  // for each kind.
  const std::string lines_lf = ListHeaderText(h, "\n");
  const std::string lines_crlf = ListHeaderText(h, "\r\n");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A: 1\r\n\r\nb\r\n", "A: 1\r\n" + lines_crlf + "\r\nb\r\n"},
      {"A: 1\n\nb\n", "A: 1\n" + lines_lf + "\nb\n"},
      {"A: 1\r\n", "A: 1\r\n" + lines_crlf},  // all header
      {"A: 1", "A: 1\r\n" + lines_crlf},
      {"\r\nbody\r\n", lines_crlf + "\r\nbody\r\n"},                          // no header
      {"SENDER: x\r\n y\r\nA: 1\r\n\r\n", "A: 1\r\n" + lines_crlf + "\r\n"},  // any case, folded
      {"Senders: kept\r\n\r\n", "Senders: kept\r\n" + lines_crlf + "\r\n"},
  };
  orvel::test::ScratchRoot root;
  // A header without a line end, as in "A: 1", is closed with CRLF before the list's lines follow.
  // "Senders:" stays because the whole field name has to match, not just its beginning.
  for (const Case& c : cases) {
    WriteText(root.path() / "in", c.in);
    ASSERT_EQ(WriteListCopy(root.path() / "in", root.path() / "out", h), ListCopyResult::kOk);
    EXPECT_EQ(ReadText(root.path() / "out"), c.out) << c.in;
  }
  // A missing source has a result of its own, so the caller can tell it from other outcomes.
  EXPECT_EQ(WriteListCopy(root.path() / "missing", root.path() / "out", h), ListCopyResult::kNoSource);
}

TEST(ListDistributionId, FromTheMessageBase) {
  // A plain base is its own id. With a piece suffix the number is read as decimal and appended
  // without the hyphen, letter or leading zeros: "-M00000001" adds "1" and "-R0012" adds "12". In
  // "-M0000000a" the digits stop at the "a", which leaves 0.
  EXPECT_EQ(DistributionId("B0000000123"), "B0000000123");
  EXPECT_EQ(DistributionId("B0000000123-M00000001"), "B00000001231");
  EXPECT_EQ(DistributionId("B0000000123-M0000000a"), "B00000001230");
  EXPECT_EQ(DistributionId("B0000000123-R0012"), "B000000012312");
}

}  // namespace
}  // namespace orvel::delivery::test
