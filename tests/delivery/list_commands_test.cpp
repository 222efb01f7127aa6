// The list command processor: the journal texts (golden files in
// golden/journal/), who may do what, the moderator's and a third party's
// codes, and what is queued besides the journal.
#include "delivery/list_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/lists/list_archive.h"
#include "common/lists/mailbox_keys.h"
#include "common/spool/spool_envelope.h"
#include "delivery/exclusive_locks.h"
#include "delivery/list_codes.h"
#include "delivery/list_delivery.h"
#include "delivery/list_distribution.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

// Sends command mails through RestorMLRCPFile and checks what they leave in the request folder, in
// the list's member keys and in its archive. Send empties the request folder before each mail, so
// a journal or a queued request has to be read before the next Send. Codes make a round trip: the
// journal of a KEYGEN, or a request sent to another address, supplies the [no:...] text, and a
// later mail carries it in its subject. The last test calls the code functions directly, with no
// list set up.
constexpr char kModerator[] = "mod@example.com";

// Drops every CR, so the expectations can be written with plain LF line ends.
std::string Unix(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Gives each test a list with two members, a moderator who is not a member, and a saved archive of
// three articles. The settings are written to the list's registry key, so a test can change one
// between two mails.
class ListCommands : public LocalDeliveryTest {
 protected:
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    settings().get_rcp_wait = 3;
    AddList("ml@example.com", {"a@example.com", "b@example.net"});
    platform::RegWriteString(ListKey("ml@example.com"), "Moderator", kModerator);
    archive_ = root_.path() / "archive";
    fs::create_directories(archive_);
    platform::RegWriteDword(ListKey("ml@example.com"), "ListSave", 1);
    platform::RegWriteString(ListKey("ml@example.com"), "ListSaveFolder", archive_.string() + "/");
    Archive(3);
  }

  // An archive of `count` articles "B000000000<n>.TXT" with their index.
  void Archive(int count) {
    // Article 2, for example, becomes the file B0000000002.TXT and the index line
    // "B0000000002.TXT:         2: subject 2", its number padded to ten columns. Calling this
    // again with a larger count writes the whole index anew from article 1.
    std::string index;
    for (int n = 1; n <= count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "B%010d.TXT", n);
      char line[96];
      std::snprintf(line, sizeof line, "%s:%10d: subject %d\n", name, n, n);
      index += line;
      WriteText(archive_ / name,
                "Subject: subject " + std::to_string(n) + "\r\n\r\narticle " + std::to_string(n) + "\r\n");
    }
    WriteText(archive_ / "index.tbl", index);
  }

  static void SetDword(const std::string& name, std::uint32_t value) {
    platform::RegWriteDword(ListKey("ml@example.com"), name, value);
  }

  // This name holds only the request address and not the message base, so successive command mails
  // share the folder.
  [[nodiscard]] fs::path Folder() const { return spool_ / "lists" / "ml-request@example.com"; }

  // Sends a command mail; the result of the distribution.
  int Send(const std::string& sender, const std::string& body, const std::string& subject = "commands",
           const std::string& extra_header = "") {
    // Every mail here has the base B0000000200, so its output names repeat. Without this removal
    // an older journal would pass for the new one, and the checks for no journal would fail.
    fs::remove_all(Folder());
    // A caller's extra_header must end in CRLF itself, because the CRLF added after it is the
    // empty line that closes the header.
    RcpInfo rcp =
        QueueMessage("B0000000200", sender, "ml-request@example.com",
                     "From: " + sender + "\r\nSubject: " + subject + "\r\n" + extra_header + "\r\n" + body);
    return RestorMLRCPFile(rcp, "ml@example.com", 1);
  }

  // The journal queued for the last command mail ("" when none), and its
  // envelope's recipients.
  std::string Journal(std::vector<std::string>* to = nullptr) const {
    // The journal is a pair of files, L001.MSG for the text and L001.RCP for the envelope. When
    // there is none the function returns early and leaves `to` as it was.
    const fs::path msg = Folder() / "B0000000200-L001.MSG";
    if (!fs::exists(msg)) return {};
    if (to != nullptr) {
      common::EnvelopeFile env;
      EXPECT_TRUE(common::ReadEnvelopeFile(Folder() / "B0000000200-L001.RCP", env));
      *to = env.recipients;
    }
    return ReadText(msg);
  }
  // The journal from its welcome line on, with LF line ends.
  [[nodiscard]] std::string JournalBody() const {
    // The header holds a date, which differs from run to run, so the comparison starts after it.
    // If the welcome line is missing the whole text comes back, and the failing comparison then
    // shows it.
    const std::string text = Unix(Journal());
    const std::size_t at = text.find("Welcome to");
    return at == std::string::npos ? text : text.substr(at);
  }

  // Returns what stands between the first "[no:" and the next "]". In "[no:abc]" the marker is at
  // 0 and the bracket at 7, so 7 - 0 - 4 = 3 characters are taken from position 4.
  [[nodiscard]] std::string Code(const std::string& journal) const {
    const std::size_t at = journal.find("[no:");
    EXPECT_NE(at, std::string::npos) << journal;
    return journal.substr(at + 4, journal.find(']', at) - at - 4);
  }

  // Membership is a registry key named after the address below the list's Members key; a result
  // other than 1 counts as not a member.
  static bool Member(const std::string& address) {
    return common::KeyExists(ListKey("ml@example.com") + "\\Members\\" + address) == 1;
  }

  fs::path archive_;
};

// Reads in binary mode so the line ends arrive unchanged. A golden file that cannot be opened
// gives an empty string, which fails the comparison with the journal.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(ORVEL_DELIVERY_GOLDEN_DIR) + "/journal/" + name + ".txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ListCommands, JournalTexts) {
  struct Case {
    std::string golden, sender, body;
  } cases[] = {
      {"help", "a@example.com", "help\r\n"},
      {"join", "new@example.org", "JOIN\r\nok\r\n"},
      {"join_member", "a@example.com", "subscribe ml@example.com\r\n"},
      {"join_wrong_list", "a@example.com", "JOIN other\r\nHELP\r\n"},
      {"join_invalid", "a@example.com", "JOIN ml a/b@example.com\r\n"},
      {"leave", "b@example.net", "LEAVE\r\nSTOP\r\nLEAVE ml a@example.com\r\n"},
      {"leave_not_member", "c@example.org", "unsubscribe\r\n"},
      {"list_refused", "a@example.com", "LIST\r\n"},
      {"list_no_keygen", kModerator, "LIST\r\n"},
      {"keygen_refused", "a@example.com", "KEYGEN\r\nHELP\r\n"},
      {"article_form", "a@example.com", "ARTICLE\r\n"},
      {"article_index", "a@example.com", "ARTICLE index 2-3\r\nARTICLE INDEX 3-\r\n"},
      {"article_list", "a@example.com", "ARTICLE list 2\r\n"},
      {"article_refused", "c@example.org", "ARTICLE index\r\nARTICLE delete 1\r\nARTICLE nothing\r\n"},
      {"article_delete_no_keygen", kModerator, "ARTICLE delete 1\r\n"},
      {"unknown", "a@example.com", "FOO bar\r\n"},
  };
  // The cases run in order on one list and archive, so a change made by one case is still there
  // for those after it.
  for (const Case& c : cases) {
    ASSERT_EQ(Send(c.sender, c.body), kListHandled) << c.golden;
    EXPECT_EQ(JournalBody(), Golden(c.golden)) << c.golden;
  }
  // What the cases changed: the new member joined, b left, a stayed.
  EXPECT_TRUE(Member("new@example.org"));
  EXPECT_FALSE(Member("b@example.net"));
  // b's mail also had a LEAVE line for a after STOP, so this shows that the line removed nobody.
  EXPECT_TRUE(Member("a@example.com"));
  // Two cases asked to delete article 1, one from an outsider and one from the moderator without a
  // code; neither may touch the file.
  EXPECT_TRUE(fs::exists(archive_ / "B0000000001.TXT"));
}

TEST_F(ListCommands, JournalHeaderAndEnvelope) {
  ASSERT_EQ(Send("a@example.com", "HELP\r\n"), kListHandled);
  std::vector<std::string> to;
  const std::string journal = Journal(&to);
  EXPECT_EQ(to, std::vector<std::string>{"a@example.com"});
  // The 2 keeps the CRLF of the last header line and leaves out the empty line, so any header line
  // but the first can be searched for with a CRLF on both sides.
  const std::string head = journal.substr(0, journal.find("\r\n\r\n") + 2);
  // Position 0 fixes the order of these lines as well as their text. The string stops after "Date:
  // " because the value changes.
  EXPECT_EQ(head.find("Subject: Journal\r\nFrom: ml-request@example.com\r\nTo: a@example.com\r\n"
                      "Message-Id: <B0000000200@mail.example.com>\r\nDate: "),
            0u)
      << head;
  EXPECT_NE(head.find("\r\nAuto-Submitted: auto-replied\r\n"), std::string::npos) << head;
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Folder() / "B0000000200-L001.RCP", env));
  EXPECT_EQ(env.return_path_line, "Return-path: ");  // BounceAction 0

  // The journal takes its charset from the list's CharSet value, which is read again for the next
  // mail.
  platform::RegWriteString(ListKey("ml@example.com"), "CharSet", "iso-2022-jp");
  ASSERT_EQ(Send("a@example.com", "HELP\r\n"), kListHandled);
  EXPECT_NE(Journal().find("\r\nContent-Type: text/plain; charset=\"iso-2022-jp\"\r\n"), std::string::npos);
}

TEST_F(ListCommands, NoJournalForAutomaticMailOrTheNullSender) {
  struct Case {
    std::string sender, header;
    bool journal;
  } cases[] = {
      {"new1@example.org", "", true},
      {"new2@example.org", "Auto-Submitted: auto-replied\r\n", false},
      {"new3@example.org", "Auto-Submitted: No\r\n", true},
      {"new4@example.org", "Precedence: bulk\r\n", false},
      {"new5@example.org", "precedence: JUNK\r\n", false},
      {"new6@example.org", "Precedence: list\r\n", false},
  };
  // Each case has a sender of its own, so the membership found afterwards can only come from that
  // case's JOIN.
  for (const Case& c : cases) {
    ASSERT_EQ(Send(c.sender, "JOIN\r\n", "commands", c.header), kListHandled);
    EXPECT_EQ(!Journal().empty(), c.journal) << c.header;
    EXPECT_TRUE(Member(c.sender)) << c.header;  // the commands ran all the same
  }
  // With an empty sender there is no address to answer, so even HELP leaves no journal.
  ASSERT_EQ(Send("", "HELP\r\nJOIN\r\n"), kListHandled);
  EXPECT_EQ(Journal(), "");

  // NoReply silences the journal for ordinary mail too, but the commands still take effect.
  SetDword("NoReply", 1);
  ASSERT_EQ(Send("new7@example.org", "JOIN\r\n"), kListHandled);
  EXPECT_EQ(Journal(), "");
  EXPECT_TRUE(Member("new7@example.org"));
}

TEST_F(ListCommands, ModeratorCodes) {
  // The value counts minutes: it limits how long a moderator's code stays good, as the codes below
  // show.
  SetDword("ModeratorKey", 30);
  ASSERT_EQ(Send(kModerator, "KEYGEN\r\nLIST\r\n"), kListHandled);
  const std::string keygen = Unix(Journal());
  const std::string code = Code(keygen);
  EXPECT_NE(keygen.find("mailto:ml-request@example.com?subject=[no:" + code + "]\n"), std::string::npos);
  EXPECT_EQ(keygen.find("The list of"), std::string::npos);  // no command after KEYGEN

  // Made 31 minutes ago for a life of 30, this code is one minute too old. The next four also miss
  // in a single respect: a time ahead of now, a life beyond the limit, another list, another kind.
  ListCode expired{ListCodeKind::kModerator, "ml@example.com", kModerator, std::time(nullptr) - 31L * 60, 30};
  ListCode future{ListCodeKind::kModerator, "ml@example.com", kModerator, std::time(nullptr) + 600, 30};
  // It claims 600 minutes, but ModeratorKey allows 30, so at an age of 40 minutes it is refused.
  ListCode longer{ListCodeKind::kModerator, "ml@example.com", kModerator, std::time(nullptr) - 40L * 60, 600};
  ListCode other_list{ListCodeKind::kModerator, "other@example.com", kModerator, std::time(nullptr), 30};
  ListCode join_code{ListCodeKind::kJoin, "ml@example.com", kModerator, std::time(nullptr), 30};
  std::string forged = code;
  // Changes one character in the middle of the code. Choosing between 'A' and 'B' makes sure that
  // the new character differs from the old one.
  forged[forged.size() / 2] = forged[forged.size() / 2] == 'A' ? 'B' : 'A';
  struct Case {
    std::string sender, code;
    bool listed;
  } cases[] = {
      {kModerator, code, true},
      {"MOD@example.com", code, true},
      {"a@example.com", code, false},  // the code is the moderator's, not its holder's
      {kModerator, forged, false},
      {kModerator, MakeListCode(expired), false},
      {kModerator, MakeListCode(future), false},
      {kModerator, MakeListCode(longer), false},  // never longer than ModeratorKey
      {kModerator, MakeListCode(other_list), false},
      {kModerator, MakeListCode(join_code), false},
      {kModerator, "", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Send(c.sender, "LIST\r\n", "Re: x [no:" + c.code + "]"), kListHandled);
    const std::string journal = Unix(Journal());
    // Compares whether the complete member list was found with whether it was expected, so one
    // check covers the accepted and the refused cases.
    EXPECT_EQ(
        journal.find(
            "\nThe list of 'ml@example.com'.\n\na@example.com\nb@example.net\n\nIt was 2 in amount.\n") !=
            std::string::npos,
        c.listed)
        << c.sender << " " << c.code << "\n"
        << journal;
  }

  // A folded subject still carries its code.
  ASSERT_EQ(Send(kModerator, "LIST\r\n", "Re: commands\r\n [no:" + code + "]"), kListHandled);
  EXPECT_NE(Journal().find("It was 2 in amount."), std::string::npos);
}

TEST_F(ListCommands, ArticleDeleteNeedsTheCodeWhateverModeratorKeySays) {
  // ModeratorKey is not set in this test, yet the command without a code deletes nothing.
  ASSERT_EQ(Send(kModerator, "ARTICLE delete 2-3\r\n"), kListHandled);
  EXPECT_TRUE(fs::exists(archive_ / "B0000000002.TXT"));
  ASSERT_EQ(Send(kModerator, "KEYGEN\r\n"), kListHandled);
  const std::string code = Code(Journal());
  ASSERT_EQ(Send(kModerator, "ARTICLE delete 2-3\r\n", "[no:" + code + "]"), kListHandled);
  EXPECT_NE(Journal().find("\r\nDeleted article.\r\nARTICLE DELETE command completed.\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(archive_ / "B0000000002.TXT"));
  EXPECT_FALSE(fs::exists(archive_ / "B0000000003.TXT"));
  // The line that remains keeps its article number and its exact form; only the selected lines are
  // taken out.
  EXPECT_EQ(ReadText(archive_ / "index.tbl"), "B0000000001.TXT:         1: subject 1\n");

  // An index line naming a file in another form is never followed.
  WriteText(archive_ / "index.tbl", "../B0000000001.TXT:         1: x\nB0000000001.TXT/..:         1: y\n");
  // ALL takes in both planted lines, and the code is still good for a second mail. The article
  // whose name they contain must survive.
  ASSERT_EQ(Send(kModerator, "ARTICLE delete ALL\r\n", "[no:" + code + "]"), kListHandled);
  EXPECT_TRUE(fs::exists(archive_ / "B0000000001.TXT"));
}

TEST_F(ListCommands, AnotherAddressChangesOnlyWithItsConsent) {
  // The sender is a member but not the moderator, and names an address other than its own, so the
  // command only starts a request.
  ASSERT_EQ(Send("a@example.com", "JOIN ml@example.com other@example.org\r\n"), kListHandled);
  EXPECT_FALSE(Member("other@example.org"));
  EXPECT_NE(
      Unix(Journal()).find("A confirmation request for 'other@example.org' has been sent to that address."),
      std::string::npos);
  // Requests to other addresses are numbered T0001 onwards, apart from the journal's L001.
  const fs::path request = Folder() / "B0000000200-T0001.MSG";
  ASSERT_TRUE(fs::exists(request));
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Folder() / "B0000000200-T0001.RCP", env));
  EXPECT_EQ(env.recipients, std::vector<std::string>{"other@example.org"});
  EXPECT_EQ(env.return_path_line, "Return-path: ");
  const std::string confirm = Unix(ReadText(request));
  // The request repeats the command in full, with list and address, so the person asked can send
  // the same line back with the code.
  EXPECT_NE(confirm.find("\nJOIN ml@example.com other@example.org\n"), std::string::npos) << confirm;
  const std::string code = Code(confirm);

  // The code answers this request only.
  ASSERT_EQ(Send("a@example.com", "LEAVE ml@example.com b@example.net\r\n", "Re: [no:" + code + "]"),
            kListHandled);
  EXPECT_TRUE(Member("b@example.net"));
  ASSERT_EQ(Send("a@example.com", "JOIN ml@example.com third@example.org\r\n", "Re: [no:" + code + "]"),
            kListHandled);
  EXPECT_FALSE(Member("third@example.org"));
  // The address concerned now sends the command itself, with the code it was sent, and only then
  // does it become a member.
  ASSERT_EQ(
      Send("other@example.org", "JOIN ml@example.com other@example.org\r\n", "Re: JOIN [no:" + code + "]"),
      kListHandled);
  EXPECT_TRUE(Member("other@example.org"));

  // The moderator with a valid code needs no consent.
  ASSERT_EQ(Send(kModerator, "KEYGEN\r\n"), kListHandled);
  const std::string moderator_code = Code(Journal());
  // The moderator's code lets b be removed at once, where the same LEAVE with a's consent code was
  // turned down above.
  ASSERT_EQ(Send(kModerator, "LEAVE ml@example.com b@example.net\r\n", "[no:" + moderator_code + "]"),
            kListHandled);
  EXPECT_FALSE(Member("b@example.net"));
}

TEST_F(ListCommands, HeldRequestsGoToTheModerator) {
  // With this setting a JOIN for the sender's own address no longer takes effect at once but waits
  // for the moderator.
  SetDword("ModeratorControlJoin", 1);
  SetDword("ModeratorKey", 30);
  // The two JOIN lines are not merged, so one mail yields two requests, T0001 and T0002.
  ASSERT_EQ(Send("new@example.org", "JOIN\r\nJOIN\r\n"), kListHandled);
  EXPECT_FALSE(Member("new@example.org"));
  EXPECT_NE(Unix(Journal()).find("\nYour request to added 'new@example.org' to the ml@example.com list\n"
                                 "has been forwarded to the list moderator.\n"),
            std::string::npos);
  // One request each, under names of their own.
  for (const char* name : {"B0000000200-T0001", "B0000000200-T0002"}) {
    const std::string text = Unix(ReadText(Folder() / (std::string(name) + ".MSG")));
    EXPECT_EQ(text.find("Subject: JOIN Request\nFrom: ml-request@example.com\nTo: mod@example.com\n"), 0u)
        << text;
    // The command is followed by a line holding a single dot.
    EXPECT_NE(text.find("\nJOIN ml@example.com new@example.org\n.\n"), std::string::npos) << text;
    // Only the journal answers the command mail: the request is no reply.
    EXPECT_EQ(text.find("Auto-Submitted"), std::string::npos) << text;
    common::EnvelopeFile env;
    ASSERT_TRUE(common::ReadEnvelopeFile(Folder() / (std::string(name) + ".RCP"), env));
    EXPECT_EQ(env.recipients, std::vector<std::string>{kModerator});
    // Unlike the consent request and the journal, this mail has a return path, the request
    // address, instead of the null sender.
    EXPECT_EQ(env.return_path_line, "Return-path: ml-request@example.com");
  }
  // The moderator's own JOIN without a code is refused; with one it is done.
  ASSERT_EQ(Send(kModerator, "JOIN ml new@example.org\r\n"), kListHandled);
  EXPECT_NE(Unix(Journal()).find("\nThere is not a 'KEYGEN'.\n"), std::string::npos);
  ASSERT_EQ(Send(kModerator, "KEYGEN\r\n"), kListHandled);
  const std::string code = Code(Journal());
  ASSERT_EQ(Send(kModerator, "JOIN ml new@example.org\r\n", "[no:" + code + "]"), kListHandled);
  EXPECT_TRUE(Member("new@example.org"));
}

TEST_F(ListCommands, OneMailSendsAtMostAHundredArticles) {
  // "2-" selects articles 2 to 102, which is 101 of them. The first 100 go out and 102 is left
  // over; the second command then finds the limit used up, so article 1 is not sent either. The
  // limit counts per mail, not per command.
  Archive(102);
  ASSERT_EQ(Send("a@example.com", "ARTICLE list 2-\r\nARTICLE list 1\r\n"), kListHandled);
  int messages = 0;
  // Each article is queued as a .MSG and .RCP pair, so only the .MSG names are counted.
  for (const std::string& name : Entries(Folder()))
    if (name.find("-A") != std::string::npos && name.size() > 4 && name.substr(name.size() - 4) == ".MSG")
      ++messages;
  EXPECT_EQ(messages, 100);
  // The number in the name follows the order of sending and not the article: A0001 holds article 2
  // and A0100 holds article 101.
  EXPECT_EQ(ReadText(Folder() / "B0000000200-A0001.MSG"), "Subject: subject 2\r\n\r\narticle 2\r\n");
  EXPECT_EQ(ReadText(Folder() / "B0000000200-A0100.MSG"), "Subject: subject 101\r\n\r\narticle 101\r\n");
  const std::string journal = Unix(Journal());
  EXPECT_NE(journal.find("Not sent:\n no.102\n\nSend article list.\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Not sent:\n no.1\n\nSend article list.\n"), std::string::npos) << journal;
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Folder() / "B0000000200-A0100.RCP", env));
  EXPECT_EQ(env.recipients, std::vector<std::string>{"a@example.com"});
  EXPECT_EQ(env.return_path_line, "Return-path: ml-request@example.com");
}

TEST_F(ListCommands, WithoutTheArticleLockTheMailWaits) {
  platform::FileLock held;
  // The test takes the article lock itself, and keeps it until `held` goes out of scope at the
  // end.
  ASSERT_EQ(ScrambleBegin(held, ExclusivePath(kArticleLock), true), 1);
  // JOIN works on no article, yet the whole mail waits for the lock. Nothing may have been done by
  // then, since a later attempt runs every command again.
  EXPECT_EQ(Send("new@example.org", "JOIN\r\n"), kListTryLater);
  EXPECT_FALSE(Member("new@example.org"));
  EXPECT_EQ(Journal(), "");
}

// The receiver appends to index.tbl in a process of its own while the
// moderator deletes articles: every line appended outlives the rewrites
// that do not select it.
TEST_F(ListCommands, ArchiveLinesAddedDuringArticleDeletesStay) {
  // The code is fetched before the fork, and this one code then serves every delete in the loop.
  ASSERT_EQ(Send(kModerator, "KEYGEN\r\n"), kListHandled);
  const std::string code = Code(Journal());
  constexpr int kLast = 300;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it never returns into the test framework or runs the
  // fixture's teardown a second time. It makes no assertions and reports failure by its exit
  // status.
  if (child == 0) {
    common::ListArchiveSettings archive;
    archive.list_save = 1;
    archive.folder = archive_.string();
    archive.html_index = 0;
    // Both processes must lock the same file. This path is the one the command processor waits for
    // in the test above, and it is what keeps an append out of a rewrite.
    archive.table_lock = ExclusivePath(kArticleLock);
    // Articles 1 to 3 are there from SetUp, so the child continues with 4.
    for (int n = 4; n <= kLast; ++n) {
      std::string path;
      if (!common::AddToListArchive(archive, "ml", "subject " + std::to_string(n),
                                    static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n), path))
        _exit(1);
    }
    _exit(0);
  }
  // Articles 1, 2, 3, ... deleted one command mail each while lines come in.
  int deleted = 0;
  int status = 0;
  // WNOHANG makes the call return 0 while the child is still running, so the deletes go on just as
  // long as the appends do. The exit status is in `status` once the loop ends.
  while (waitpid(child, &status, WNOHANG) == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "B%010d.TXT:", deleted + 1);
    // The next article may not have been appended yet. Waiting for its line keeps `deleted` equal
    // to the number of lines really taken out.
    if (ReadText(archive_ / "index.tbl").find(name) == std::string::npos) {
      usleep(100);
      continue;
    }
    ++deleted;
    // While the appends hold the lock the command mail waits for a later pass.
    int result = kListTryLater;
    // Send clears the folder and queues the mail anew each time, so repeating it after
    // kListTryLater is a full new attempt.
    while (result == kListTryLater)
      result = Send(kModerator, "ARTICLE delete " + std::to_string(deleted) + "\r\n", "[no:" + code + "]");
    ASSERT_EQ(result, kListHandled);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // More than 3 means that at least one line written by the child was deleted, so the rewrites did
  // work on a table that had grown.
  ASSERT_GT(deleted, 3) << "the appends ended before the deletes overlapped them";

  // The articles still listed, in file order: exactly those not deleted.
  std::vector<int> listed;
  std::istringstream table(ReadText(archive_ / "index.tbl"));
  for (std::string line; std::getline(table, line);) {
    int number = 0;
    // Reads the ten digits of the file name, so "B0000000004.TXT:" gives 4; a line in another form
    // is passed over.
    if (std::sscanf(line.c_str(), "B%10d.TXT:", &number) == 1) listed.push_back(number);
  }
  std::vector<int> lost;
  for (int n = deleted + 1; n <= kLast; ++n)
    if (std::find(listed.begin(), listed.end(), n) == listed.end()) lost.push_back(n);
  EXPECT_EQ(lost, std::vector<int>{}) << "lines lost to a rewrite";
  // With no line lost, an equal count also rules out doubled lines and deleted ones that came
  // back. After 120 deletes, for example, 180 lines must remain.
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kLast - deleted));
  // The child appends in rising order, so a rewrite that moved lines would show here.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST(ListCodes, Form) {
  orvel::test::ScratchRoot root;
  ResetAgentForTest();
  // The spool root decides where codekey.dat is kept, so this test has a secret of its own in the
  // scratch folder.
  Agent().settings.spool_root = root.path().string() + "/";
  ListCode code{ListCodeKind::kLeave, "ml@example.com", "x@example.org", 1700000000, 60};
  const std::string text = MakeListCode(code);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("+/ "), std::string::npos);  // stands in a mailto link
  ListCode read;
  ASSERT_TRUE(ReadListCode(text, read));
  EXPECT_EQ(read.kind, ListCodeKind::kLeave);
  EXPECT_EQ(read.list, "ml@example.com");
  EXPECT_EQ(read.address, "x@example.org");
  EXPECT_EQ(read.made, 1700000000);
  EXPECT_EQ(read.minutes, 60u);
  // The mask drops the special mode bits and compares only the rwx bits. Anyone who could read the
  // secret could make valid codes, so group and others get nothing.
  EXPECT_EQ(fs::status(root.path() / "codekey.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another installation's secret makes the code worthless.
  fs::remove(root.path() / "codekey.dat");
  // The text of the code is unchanged; only the secret it was made with is gone.
  EXPECT_FALSE(ReadListCode(text, read));
  for (const char* junk : {"", "[", "AAAA", "x\ny"}) EXPECT_FALSE(ReadListCode(junk, read)) << junk;

  struct Case {
    std::int64_t made, now;
    std::uint32_t minutes, max;
    bool current;
  } cases[] = {
      {1000, 1000, 1, 60, true},          {1000, 1060, 1, 60, true},
      {1000, 1061, 1, 60, false},         {1000, 999, 60, 60, false},  // made in the future
      {1000, 1000 + 3600, 600, 60, true}, {1000, 1000 + 3601, 600, 60, false},
  };
  // The end of the life is inclusive: one minute from 1000 lasts up to 1060 and is over at 1061.
  // The shorter of the two limits counts, so 600 minutes with a maximum of 60 end at 1000 + 3600 =
  // 4600.
  for (const Case& c : cases) {
    ListCode k{ListCodeKind::kModerator, "l", "m", c.made, c.minutes};
    EXPECT_EQ(ListCodeIsCurrent(k, c.now, c.max), c.current) << c.made << " " << c.now;
  }
  EXPECT_EQ(CodeOfSubject("Re: x [no:abc] y"), "abc");
  // Without the closing bracket there is no code, rather than a cut one.
  EXPECT_EQ(CodeOfSubject("Re: x [no:abc"), "");
  // The agent's state is global, so it is reset again to keep this spool root from reaching later
  // tests.
  ResetAgentForTest();
}

}  // namespace
}  // namespace orvel::delivery::test
