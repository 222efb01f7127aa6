// What the end of data consults about a message's route: LGWAN header
// rewriting, gateway.dat, the attachment extension list, the discard list,
// and the wake-ups of the delivery agents afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "receiver/agent_wakeup.h"
#include "receiver/discard_list.h"
#include "receiver/extension_list.h"
#include "receiver/gateway_table.h"
#include "receiver/lgwan.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;

TEST(Lgwan, WholeAddressesAreReplacedNeverPartsOfOthers) {
  struct Case {
    std::string line;
    bool replaced;
    std::string out;
  };
  const Case cases[] = {
      {"To: taro@example.test\r\n", true, "To: new@lg.test\r\n"},
      {"To: Taro <TARO@Example.Test>\r\n", true, "To: Taro <new@lg.test>\r\n"},
      {"To: jitaro@example.test, taro@example.test\r\n", true, "To: jitaro@example.test, new@lg.test\r\n"},
      {"To: taro@example.test.org\r\n", false, "To: taro@example.test.org\r\n"},
      {"To: xtaro@example.test\r\n", false, "To: xtaro@example.test\r\n"},
  };
  for (const Case& c : cases) {
    // The replacement edits its argument in place, so it works on a copy and the original stays
    // available for the failure message.
    std::string line = c.line;
    EXPECT_EQ(ReplaceWholeAddress(line, "taro@example.test", "new@lg.test"), c.replaced) << c.line;
    EXPECT_EQ(line, c.out);
  }
}

TEST(Lgwan, HeaderFieldsRewrittenBodyUntouched) {
  test::ScratchRoot root;
  LgwanFiles files;
  files.msg = root.path() / "B1.MSG";
  files.msl = root.path() / "B1.MSL";
  std::ofstream(files.msg, std::ios::binary)
      << "From: a@b.test\r\nTo: first@x.test,\r\n taro@example.test\r\nCc: taro@example.test\r\n"
         "Subject: taro@example.test\r\n\r\nTo: taro@example.test\r\n.\r\n";
  // Each rule names its fields in lower case with the colon, then the old and the new address; the
  // message's "To:" and "Cc:" still match.
  ASSERT_TRUE(RewriteHeaderAddresses(
      files, {{{"to:", "cc:"}, "taro@example.test", "t@lg.test"}, {{"from:"}, "a@b.test", "a@lg.test"}}));
  // The address on the folded second line of To is replaced as well. Subject is in no rule, and
  // the "To:" after the blank line is body text.
  EXPECT_EQ(ReadAll(files.msg),
            "From: a@lg.test\r\nTo: first@x.test,\r\n t@lg.test\r\nCc: t@lg.test\r\n"
            "Subject: taro@example.test\r\n\r\nTo: taro@example.test\r\n.\r\n");
  // Only the message file was created, and the rewrite must not leave the other one behind.
  EXPECT_FALSE(fs::exists(files.msl));
}

TEST(GatewayTable, KeysAndGateways) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "gateway.dat";
  std::ofstream(file) << "' comment\r\n"
                         " indented comment\r\n"
                         "boss@corp.test,vip.relay:2525*\r\n"
                         "*.corp.test,gw1.corp:587\tgw2.corp\r\n"
                         "empty.test\r\n"
                         "CORP.TEST,main.relay\r\n";
  struct Case {
    const char* domain;
    const char* address;
    int second;
    int result;
    const char* host;
    int port;
    bool tls;
  };
  // A full address can be a key of its own, and "*.corp.test" covers mx.corp.test but not
  // corp.test itself, which falls to the last line. A trailing "*" turns TLS on, and a nonzero
  // second picks the gateway after the tab.
  const Case cases[] = {
      {"corp.test", "boss@corp.test", 0, 1, "vip.relay", 2525, true},
      {"mx.corp.test", "a@mx.corp.test", 0, 1, "gw1.corp", 587, false},
      {"mx.corp.test", "a@mx.corp.test", 15, 1, "gw2.corp", 99, false},
      {"corp.test", "a@corp.test", 0, 1, "main.relay", 99, false},
      {"empty.test", "a@empty.test", 0, 0, "", 25, false},
      {"other.test", "a@other.test", 0, 0, "", 25, false},
  };
  for (const Case& c : cases) {
    std::string host;
    // 99 is a marker: it survives when the chosen gateway names no port, whereas a lookup without
    // a gateway sets 25.
    int port = 99;
    bool tls = false;
    EXPECT_EQ(ReadGatewayTable(file, c.domain, c.address, host, port, tls, c.second), c.result) << c.address;
    EXPECT_EQ(host, c.host) << c.address;
    EXPECT_EQ(port, c.port) << c.address;
    EXPECT_EQ(tls, c.tls) << c.address;
  }
}

TEST(ExtensionList, DecidingLines) {
  test::ScratchRoot root;
  const fs::path list = root.path() / "ext.dat";
  std::ofstream(list) << "' attachments\r\n.EXE\r\n~.txt\r\n*\r\n.pdf\r\n";
  struct Case {
    const char* ext;
    int result;
    int final;
  };
  // "~.txt" gives 0 as a final answer. "*" gives 1 without being final and is reached before
  // ".pdf", so .pdf gets the same answer as .zip. An empty extension isn't caught even by "*".
  const Case cases[] = {{".exe", 1, 1}, {".TXT", 0, 1}, {".pdf", 1, 0}, {".zip", 1, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    // The marker -1 shows that each call sets the value itself.
    int final = -1;
    EXPECT_EQ(CheckExtensionList(list, c.ext, final), c.result) << c.ext;
    EXPECT_EQ(final, c.final) << c.ext;
  }
  int final = -1;
  // An empty path and a missing file differ: the first gives 1 and final, the second 0 and not
  // final.
  EXPECT_EQ(CheckExtensionList({}, ".zip", final), 1);
  EXPECT_EQ(final, 1);
  EXPECT_EQ(CheckExtensionList(root.path() / "missing.dat", ".zip", final), 0);
  EXPECT_EQ(final, 0);
}

TEST(DiscardList, ClientsExactlySendersWithoutCase) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "discardmail.ini";
  std::ofstream(file) << "192.0.2.9\r\nSpam@Junk.test\r\n";
  EXPECT_EQ(IsDiscardMail(file, true, "192.0.2.9", "a@b.test"), 1);
  // The whole line has to be equal; a client that merely begins with a listed address is not
  // discarded.
  EXPECT_EQ(IsDiscardMail(file, true, "192.0.2.90", "a@b.test"), 0);
  EXPECT_EQ(IsDiscardMail(file, true, "::ffff:192.0.2.9", "a@b.test"), 0);
  EXPECT_EQ(IsDiscardMail(file, true, "10.0.0.1", "spam@junk.TEST"), 1);
  // With the second argument false the answer is 0, although both the client and the sender are
  // listed.
  EXPECT_EQ(IsDiscardMail(file, false, "192.0.2.9", "spam@junk.test"), 0);
  EXPECT_EQ(IsDiscardMail(root.path() / "missing.ini", true, "192.0.2.9", ""), 0);
}

TEST(AgentWakeup, PartnersOnTheFirstAndEveryFiftiethCallAfter) {
  test::ScratchRoot root;
  const fs::path mmlist = root.path() / "mmlist.dat";
  std::ofstream(mmlist) << "hostA\r\nhostB\r\n\r\nhostC\r\n";
  // The count lives outside WakeAgents and carries over between calls; it decides which calls
  // reach the partners.
  std::atomic<std::uint32_t> count{0};
  std::vector<std::string> woken;
  const PipeWaker wake = [&](std::string_view pipe) { woken.emplace_back(pipe); };
  // The first call wakes the local agent and then the partners up to the empty line, so hostC is
  // never reached.
  WakeAgents(mmlist, count, wake);
  EXPECT_EQ(woken, (std::vector<std::string>{"\\\\.\\pipe\\ORVEL VANTDL", "\\\\hostA\\pipe\\ORVEL VANTDL",
                                             "\\\\hostB\\pipe\\ORVEL VANTDL"}));
  // These 49 calls wake the local agent alone, one pipe each, giving 3 + 49 = 52; the next call
  // adds three again.
  for (int call = 2; call <= 50; ++call) WakeAgents(mmlist, count, wake);
  EXPECT_EQ(woken.size(), 3u + 49u);
  WakeAgents(mmlist, count, wake);  // the 51st
  EXPECT_EQ(woken.size(), 3u + 49u + 3u);

  // A list whose first line is empty wakes no partner; no list: the local
  // agent alone, every time.
  std::ofstream(mmlist) << "\r\nhostA\r\n";
  // A new count makes the next call a first one, when partners would be woken, so their absence is
  // due to the list's empty first line.
  std::atomic<std::uint32_t> fresh{0};
  woken.clear();
  WakeAgents(mmlist, fresh, wake);
  WakeAgents(root.path() / "none.dat", fresh, wake);
  EXPECT_EQ(woken, (std::vector<std::string>{"\\\\.\\pipe\\ORVEL VANTDL", "\\\\.\\pipe\\ORVEL VANTDL"}));
}

}  // namespace
