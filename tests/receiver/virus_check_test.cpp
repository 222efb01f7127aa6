// The virus check: the scanner plug-in (loaded, refused when it cannot be
// run safely), pass3rd.dat, the word list, and the heuristics over
// attachments built byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "receiver/message_checks.h"
#include "receiver/receiver_settings.h"
#include "receiver/service_start.h"
#include "receiver/virus_check.h"
#include "receiver/virus_heuristics.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/scratch_files.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;
using test::Names;
using test::ReadAll;
using test::WriteAll;

namespace {

// The test plug-ins are built beside this program.
fs::path BuiltPlugin(const char* name) {
  // The link /proc/self/exe leads to the running program, so the plug-ins are found whatever the
  // current folder is.
  return fs::read_symlink("/proc/self/exe").parent_path() / (std::string(name) + ".so");
}

// A copy with the mode a plug-in is installed with.
fs::path InstallPlugin(const char* name, const fs::path& folder, mode_t mode = 0755) {
  const fs::path to = folder / (std::string(name) + ".so");
  fs::create_directories(folder);
  // Overwriting lets a test install the same plug-in again. copy_file also copies the permission
  // bits of the built file, so the mode has to be set after it, and chmod, unlike file creation,
  // is not narrowed by the umask.
  fs::copy_file(BuiltPlugin(name), to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), mode);
  return to;
}

std::string Base64Lines(const std::string& bytes) {
  const std::string text = common::Base64Encode(bytes);
  std::string out;
  // Lines have 76 characters, the most MIME allows, which stand for 57 bytes. The last substr
  // takes what is left, and empty input gives no line at all.
  for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
  return out;
}

// A multipart message with a text part and one attachment part.
std::string WithAttachment(const std::string& part_header, const std::string& data) {
  // part_header must end with its own CRLF, since only the empty line after it is added here. data
  // must end with one too, or the closing boundary would not start a line. The single dot at the
  // end is the SMTP end of data.
  return "From: a@b.test\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
         "--XX\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n"
         "--XX\r\n" +
         part_header + "\r\n" + data + "--XX--\r\n.\r\n";
}

const std::string kBase64Part =
    "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n";

// The first piece holds NULs, so its length of 8 is given; without it the string would end after
// the third byte. The rows below use this stub to tell an ordinary executable from one that lacks
// it.
const std::string kDosStub = std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(50, '\0') +
                             "This program cannot be run in DOS mode." + std::string(8, '\0');

TEST(VirusHeuristics, SuspectsAndInnocents) {
  test::ScratchRoot root;
  const fs::path message = root.path() / "B0000000001.MSG";
  const fs::path work = root.path() / "B0000000001.obj";
  struct Case {
    const char* what;
    std::string text;
    bool suspect;
  };
  // The words stand behind an MZ that has a control byte on either side. The row with the same
  // words but no MZ is innocent, so it is the MZ that makes the difference.
  const std::string zip_with_script = std::string("PK\x03\x04\x14\0\0\0", 8) + "\x01MZ\x02" +
                                      std::string("\0\0", 2) + "CreateObject(\"WScript.Shell\")" +
                                      std::string(20, '\x05');
  // Control bytes are kept in a literal apart from "CreateObject", because C is a hex digit and
  // "\x01C" would be read as a single escape. Lengths are given wherever a piece holds NULs:
  // "MZ\0\0\0PE\0\0" is 9 bytes.
  const Case cases[] = {
      {"a plain message is never examined",
       "From: a@b.test\r\nSubject: s\r\n\r\nMZ\r\nCreateObject(\"x\")\r\n.\r\n", false},
      {"a ZIP whose text holds CreateObject( after MZ",
       WithAttachment(kBase64Part, Base64Lines(zip_with_script)), true},
      {"the same words before any MZ line",
       WithAttachment(kBase64Part,
                      Base64Lines(std::string("PK\x03\x04", 4) + "\x01" + "CreateObject(\"x\")\x01")),
       false},
      {"an executable with its DOS stub, words after PE",
       WithAttachment(kBase64Part, Base64Lines(kDosStub + std::string("PE\0\0", 4) + "\x01wininet.dll\x01")),
       false},
      {"an executable without a stub",
       WithAttachment(kBase64Part, Base64Lines(std::string("MZ\0\0\0PE\0\0", 9) + "\x01xx\x01")), true},
      {"an executable naming a word before PE",
       WithAttachment(kBase64Part,
                      Base64Lines(std::string("MZ\0\0", 4) + "ws2_32.dll" + std::string(4, '\0') + "PE")),
       true},
      {"a script part names its words on any line",
       WithAttachment("Content-Type: application/octet-stream;\r\n\tname=\"run.vbs\"\r\n",
                      "Set shell = CreateObject(\"WScript.Shell\")\r\n"),
       true},
      {"text/html without a file name is no script",
       WithAttachment("Content-Type: text/html; charset=us-ascii\r\n", "<p>CreateObject(</p>\r\n"), false},
  };
  for (const Case& c : cases) {
    WriteAll(message, c.text);
    EXPECT_EQ(IsSuspectMessage(message, work, BuiltInSuspiciousWords()), c.suspect) << c.what;
    // The work file has to be gone after the call whatever the verdict, so nothing of one row is
    // left for the next.
    EXPECT_FALSE(fs::exists(work)) << c.what;
  }
}

TEST(VirusHeuristics, TheWordList) {
  test::ScratchRoot root;
  const std::string folder = root.path().string() + "/";
  // Without virus+.dat: the built-in list.
  EXPECT_EQ(LoadSuspiciousWords(folder), BuiltInSuspiciousWords());
  // A line of the file holds the ScrambleText result without its first character. The last line
  // keeps just one character, the key, with no text behind it. The first line is skipped, whatever
  // it holds.
  WriteAll(root.path() / "virus+.dat", "first line is no word\r\n" +
                                           common::ScrambleText("Evil.dll").substr(1) +
                                           "\r\n"
                                           "\r\n"
                                           "\tcomment\r\n" +
                                           common::ScrambleText("x").substr(1, 1) + "\r\n");
  const std::vector<std::string> words = LoadSuspiciousWords(folder);
  // The empty line, the TAB line and a key without text give no word.
  EXPECT_EQ(words, std::vector<std::string>{"Evil.dll"});
  // A word counts only at the start of the text, in any case, and may be followed by more. "an
  // evil.dll" holds the word too, but not at the start.
  EXPECT_EQ(IsSuspiciousWord("EVIL.DLL and more", words), 1);
  EXPECT_EQ(IsSuspiciousWord("an evil.dll", words), 0);
  EXPECT_EQ(IsSuspiciousWord("anything", words), 0);
}

TEST(ScannerPlugin, TheSettingAndTheCall) {
  struct Split {
    const char* setting;
    const char* path;
    const char* arguments;
  };
  // Without quotes the path ends at the first blank; quotes let it contain blanks. The blank
  // between path and arguments belongs to neither.
  const Split splits[] = {
      {"/opt/scan.so -q -r", "/opt/scan.so", "-q -r"},
      {"\"/opt/my scanner/scan.so\" -q x", "/opt/my scanner/scan.so", "-q x"},
      {"\"/opt/scan.so\"", "/opt/scan.so", ""},
      {"scan.so", "scan.so", ""},
  };
  for (const Split& s : splits) {
    const ScannerModule m = SplitScannerModule(s.setting);
    EXPECT_EQ(m.path, s.path) << s.setting;
    EXPECT_EQ(m.arguments, s.arguments) << s.setting;
  }
  // Arguments are cut from 400 to 255 characters, which with the closing NUL fill the 256 bytes
  // the test plug-in writes its reply into.
  EXPECT_EQ(SplitScannerModule("s.so " + std::string(400, 'a')).arguments.size(), 255u);

  test::ScratchRoot root;
  const fs::path program = root.path() / "prog";
  const fs::path message = root.path() / "temp" / "B0000000001.MSG";
  // The message has to exist as a file, because the plug-in is given its path and appends it to
  // the command.
  WriteAll(message, "Subject: s\r\n\r\nbody\r\n.\r\n");
  InstallPlugin("scan_command_plugin", program);
  std::string reply;
  std::string why;
  struct Call {
    std::string setting;
    int result;
    const char* reply;
  };
  // An empty setting accepts the message without a reply. A bare file name is looked up in the
  // program folder, while the quoted row gives the full path. /bin/false exits with 1, which the
  // plug-in turns into the reply "status 1" and the result 0.
  const Call calls[] = {
      {"", 1, ""},
      {"scan_command_plugin.so /bin/true", 1, "status 0"},
      {"\"" + (program / "scan_command_plugin.so").string() + "\" /bin/false", 0, "status 1"},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(CallScannerPlugin(c.setting, program.string(), message, reply, why), c.result) << c.setting;
    EXPECT_EQ(reply, c.reply) << c.setting;
  }

  // Plug-ins that are never run: missing, not a library, without the
  // export, or writable by others.
  WriteAll(program / "text.so", "not a library");
  InstallPlugin("no_export_plugin", program);
  // Mode 0775 adds write permission for the group. Apart from the folder, this is the plug-in that
  // ran above, so the refusal comes from the mode.
  const fs::path open_plugin = InstallPlugin("scan_command_plugin", root.path() / "open", 0775);
  for (const std::string& setting :
       {std::string("missing.so"), std::string("text.so"), std::string("no_export_plugin.so"),
        open_plugin.string() + " /bin/true"}) {
    // Cleared each time, so that a reason left by the setting before can't satisfy the check.
    why.clear();
    // kScannerNotRun is a result of its own, so a caller can tell a scanner that did not run from
    // one that refused the message.
    EXPECT_EQ(CallScannerPlugin(setting, program.string(), message, reply, why), kScannerNotRun) << setting;
    EXPECT_FALSE(why.empty()) << setting;
  }
}

class VirusCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ReceiverSettings& s = MutableSettings();
    // The settings are shared by the whole process, so each test starts again from the defaults.
    // The folders are set before DeriveSettings, which works on the struct as it stands.
    s = DefaultSettings();
    s.spool_root = (root_.path() / "spool").string() + "/";
    s.program_folder = (root_.path() / "prog").string() + "/";
    s.temp_folder = s.spool_root + "temp/";
    DeriveSettings(s);
    ctx_.msg_number = 3;
    ctx_.client_address_text = "192.0.2.3";
    ctx_.temp_msg_path = s.temp_folder + "B0000000003.MSG";
    ctx_.temp_rcp_path = s.temp_folder + "B0000000003.RCP";
    // A known reply is put in place so that a test can see whether the check replaced it or left
    // it alone.
    ctx_.reply = "354 go on\r\n";
    // The attachment is an executable without a DOS stub, which the heuristics find suspect. It
    // passes only when they are off or do not examine it.
    WriteAll(ctx_.temp_msg_path, WithAttachment(kBase64Part, Base64Lines(std::string("MZ\0\0\0PE", 7))));
    WriteAll(ctx_.temp_rcp_path,
             "Message-ID: <B0000000003@mx>\r\nReturn-path: a@b.test\r\n"
             "Recipient: taro@example.test\r\n");
    InstallPlugin("scan_command_plugin", s.program_folder);
  }

  fs::path Viruslog(const char* name) { return root_.path() / "spool" / "viruslog" / name; }

  test::ScratchRoot root_;
  ClientContext ctx_;
};

TEST_F(VirusCheck, APluginThatCannotRunNeverLetsMailPass) {
  MutableSettings().third_party_modeule = "missing_scanner.so";
  // A scanner that can't run refuses the message with 451, a temporary error, so the sending
  // server may try again later.
  EXPECT_EQ(CheckVirusMail(ctx_), 0);
  EXPECT_EQ(ctx_.reply, "451 4.3.0 Requested action aborted: local error in processing.\r\n");
  const std::string events = ReadAll(root_.path() / "log" / "eventlog");
  EXPECT_NE(events.find("The scanner plug-in was not run"), std::string::npos) << events;
  EXPECT_NE(events.find("missing_scanner.so"), std::string::npos) << events;

  // A client in pass3rd.dat skips the plug-in.
  WriteAll(fs::path(Settings().program_folder) / "pass3rd.dat", "' exempt\r\n192.0.2.*\r\n");
  // The call above replaced the reply, so it is put back to show that a passing check leaves it
  // unchanged.
  ctx_.reply = "354 go on\r\n";
  EXPECT_EQ(CheckVirusMail(ctx_), 1);
  EXPECT_EQ(ctx_.reply, "354 go on\r\n");
}

TEST_F(VirusCheck, PluginThenHeuristicsAndTheQuarantine) {
  ReceiverSettings& s = MutableSettings();
  s.third_party_modeule = "scan_command_plugin.so /bin/false";
  EXPECT_EQ(CheckVirusMail(ctx_), 0);
  s.third_party_modeule = "scan_command_plugin.so /bin/true";
  EXPECT_EQ(CheckVirusMail(ctx_), 1);  // heuristics off

  // A client in pass3rd.dat skips the plug-in but not the heuristics.
  s.third_party_modeule = "scan_command_plugin.so /bin/false";
  WriteAll(fs::path(s.program_folder) / "pass3rd.dat", "192.0.2.3\r\n");
  // With 2 a suspect message is refused but not kept; with 1, further down, it is refused and
  // copied to viruslog. The order matters, because the check that no copy exists has to come
  // before the run that makes one.
  s.virus_doubtful_check = 2;
  EXPECT_EQ(CheckVirusMail(ctx_), 0);
  EXPECT_FALSE(fs::exists(Viruslog("B0000000003.MSG")));

  s.virus_doubtful_check = 1;
  EXPECT_EQ(CheckVirusMail(ctx_), 0);
  // The quarantine takes copies: the message is the same byte for byte, the recipient file has the
  // warning added at its end, and both originals are still in the temp folder.
  EXPECT_EQ(ReadAll(Viruslog("B0000000003.MSG")), ReadAll(ctx_.temp_msg_path));
  EXPECT_EQ(ReadAll(Viruslog("B0000000003.RCP")), ReadAll(ctx_.temp_rcp_path) +
                                                      "\r\n  ------------ warning ------------\r\n"
                                                      "  The doubt of the \"unknown virus\".\r\n"
                                                      "  ---------------------------------\r\n");
  EXPECT_FALSE(fs::exists(fs::path(s.temp_folder) / "B0000000003.obj"));

  // Larger than VirusMailSize: not examined.
  s.virus_mail_size = 100;
  EXPECT_EQ(CheckVirusMail(ctx_), 1);
}

}  // namespace
