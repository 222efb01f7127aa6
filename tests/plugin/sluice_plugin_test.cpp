// The sluice plug-in loaded as the delivery agent loads it, from a program
// folder of its own, running a real program: arguments, substitutions,
// redirections, exit status, the result file, and that no shell ever sees
// the command.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/files/text_file.h"
#include "plugin/message_proc.h"

namespace orvel::plugin {
namespace {

namespace fs = std::filesystem;

std::string ToShiftJis(std::string_view utf8) {
  std::u16string wide;
  std::string out;
  platform::MultiByteToWideChar(platform::kCodePageUtf8, utf8, wide);
  platform::WideCharToMultiByte(platform::kLocalCodePage, wide, out);
  return out;
}

std::string Read(const fs::path& path) {
  std::string text;
  platform::ReadFile(path, text);
  return text;
}

class SluicePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvslXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    program_ = root_ / "prog";
    work_ = root_ / "work";
    mailbox_ = root_ / "mbox";
    fs::create_directories(program_);
    fs::create_directories(work_);
    fs::create_directories(mailbox_);
    fs::copy_file(SLUICE_LIBRARY, program_ / "sluice.so");
    fs::copy_file(SLUICE_PROBE, program_ / "probe");
    message_ = (root_ / "B0000000001.MSG").string();
    platform::ReadFile(SLUICE_PROBE, probe_bytes_);
    std::string text = "Subject: t\r\n\r\nbody line\r\n.\r\n";
    FILE* f = std::fopen(message_.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    message_text_ = text;
    old_cwd_ = fs::current_path();
    fs::current_path(work_);  // the result file goes to the caller's folder
    setenv("SLUICE_PROBE_ARGS", (root_ / "args.txt").c_str(), 1);
    unsetenv("SLUICE_PROBE_EXIT");
    ASSERT_TRUE(library_.Load(program_ / "sluice.so")) << library_.error();
    proc_ = library_.FindFunction<MessageProcFn>(kMessageProcName);
    ASSERT_NE(proc_, nullptr);
  }

  void TearDown() override {
    library_.Close();
    fs::current_path(old_cwd_);
    unsetenv("SLUICE_PROBE_ARGS");
    unsetenv("SLUICE_PROBE_EXIT");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Calls MessageProc with the option text; the buffer afterwards lands in
  // *after.
  int Call(const std::string& option, std::string* after = nullptr) {
    char buffer[kMessageProcOptionSize] = {};
    std::strncpy(buffer, option.c_str(), sizeof buffer - 1);
    const std::string box = mailbox_.string() + "/";
    const int result = proc_(box.c_str(), message_.c_str(), buffer);
    if (after != nullptr) *after = buffer;
    return result;
  }

  std::vector<std::string> RecordedArgs() {
    std::vector<std::string> lines;
    platform::ReadTextLines(root_ / "args.txt", lines);
    return lines;
  }

  fs::path root_, program_, work_, mailbox_, old_cwd_;
  std::string message_, message_text_, probe_bytes_;
  platform::DynamicLibrary library_;
  MessageProcFn proc_ = nullptr;
};

TEST_F(SluicePlugin, RunsTheProgramWithItsArgumentsAndSubstitutions) {
  std::string after;
  EXPECT_EQ(Call("C:%5Cbin%5Cprobe+-x $MAIL$ \"a b\" $MAILBOX$ in=$OPTION$", &after), 1);
  const std::string box = mailbox_.string() + "/";
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"-x", message_, "a b", box, "in=C:\\bin\\probe", "--"}));
  // The caller's buffer keeps the decoded text up to the separator.
  EXPECT_EQ(after, "C:\\bin\\probe");
}

TEST_F(SluicePlugin, QueryAddsMailboxMessageAndProgram) {
  EXPECT_EQ(Call("probe?"), 1);
  const std::string box = mailbox_.string() + "/";
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"", box, message_, "probe", "--"}));
}

TEST_F(SluicePlugin, InputAndOutputRedirections) {
  // The message file lies outside the mailbox folder, and may be fed all
  // the same; the probe's own argument is its affair.
  EXPECT_EQ(Call("probe+-a fed.txt < $MAIL$"), 1);
  EXPECT_EQ(Read(work_ / "fed.txt"), message_text_);

  // A relative output file lies in the mailbox folder.
  EXPECT_EQ(Call("probe+-p $MAIL$ > printed.txt"), 1);
  EXPECT_EQ(Read(mailbox_ / "printed.txt"), message_text_);
  // The arguments after the marker never reach the program.
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"-a", "fed.txt", "--", "-p", message_, "--"}));
}

TEST_F(SluicePlugin, ShellCharactersStayPlainText) {
  // Every character a shell would act on, inside one quoted argument.
  const std::string target = "out; touch pwned & echo $(id) | x `y` > z.txt";
  EXPECT_EQ(Call("probe+-a \"" + target + "\" $MAIL$"), 1);
  EXPECT_EQ(Read(work_ / target), message_text_);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{target});

  // A redirection file name is a file name, too.
  const std::string printed = "p;rm -rf .|cat";
  EXPECT_EQ(Call("probe+-p $MAIL$ > \"" + printed + "\""), 1);
  EXPECT_EQ(Read(mailbox_ / printed), message_text_);
}

TEST_F(SluicePlugin, RefusedCommandsRunNothing) {
  const auto probe_as = [](const fs::path& path, fs::perms perms) {
    fs::copy_file(SLUICE_PROBE, path);
    fs::permissions(path, perms);
  };
  // The suite's own programs: by name, through a link, under another name.
  probe_as(program_ / "orvlsc", fs::perms(0755));
  fs::create_symlink(program_ / "orvlsc", program_ / "status");
  fs::create_hard_link(program_ / "orvlsc", program_ / "twin");
  probe_as(program_ / "orvlacct", fs::perms(0755));
  probe_as(program_ / "setuid", fs::perms(04755));
  probe_as(program_ / "setgid", fs::perms(02755));
  probe_as(program_ / "groupw", fs::perms(0775));
  probe_as(program_ / "otherw", fs::perms(0757));
  // A program reached through a link, in a folder anyone may write.
  fs::create_directories(root_ / "open");
  fs::permissions(root_ / "open", fs::perms(0777));
  probe_as(root_ / "open" / "probe", fs::perms(0755));
  fs::create_symlink(root_ / "open" / "probe", program_ / "opened");
  // A link in the mailbox that leads out of it, and a file outside it.
  fs::create_symlink(root_ / "outside.txt", mailbox_ / "link.txt");
  std::ofstream(root_ / "secret.txt") << "secret\n";

  struct Case {
    std::string option;
    fs::path not_written;  // what a run would have made
  } cases[] = {
      {"orvlsc+query ORVLRS > x", mailbox_ / "x"},
      {"status+query", {}},
      {"twin+query", {}},
      {"orvlacct+set demo.test victim < $MAIL$", {}},
      {"setuid+x", {}},
      {"setgid+x", {}},
      {"groupw+x", {}},
      {"otherw+x", {}},
      {"opened+x", {}},
      {"probe+-p $MAIL$ > ../escaped.txt", root_ / "escaped.txt"},
      {"probe+-p $MAIL$ > " + (root_ / "absolute.txt").string(), root_ / "absolute.txt"},
      {"probe+-p $MAIL$ > sub/../../up.txt", root_ / "up.txt"},
      {"probe+-p $MAIL$ > link.txt", root_ / "outside.txt"},
      {"probe+-a fed.txt < " + (root_ / "secret.txt").string(), work_ / "fed.txt"},
      {"probe+-a fed.txt < ../secret.txt", work_ / "fed.txt"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(root_ / "args.txt", ec);
    fs::remove(work_ / "sluice-result.txt", ec);
    EXPECT_EQ(Call(c.option), 0) << c.option;
    EXPECT_TRUE(RecordedArgs().empty()) << c.option;
    if (!c.not_written.empty()) {
      EXPECT_FALSE(fs::exists(c.not_written)) << c.option;
    }
    // Reported as a command that could not be started.
    EXPECT_TRUE(fs::exists(work_ / "sluice-result.txt")) << c.option;
  }
  // Feeding its own message to a program, and its output into the
  // mailbox, stay allowed.
  EXPECT_EQ(Call("probe+-p $MAIL$ > " + (mailbox_ / "in.txt").string()), 1);
  EXPECT_EQ(Read(mailbox_ / "in.txt"), message_text_);
  // The message file is shared with the other recipients: never written.
  EXPECT_EQ(Call("probe+-p $MAIL$ > $MAIL$"), 0);
  EXPECT_EQ(Read(message_), message_text_);
}

TEST_F(SluicePlugin, ExitStatusAndStartFailures) {
  setenv("SLUICE_PROBE_EXIT", "3", 1);
  EXPECT_EQ(Call("probe+a"), 0);
  EXPECT_FALSE(fs::exists(work_ / "sluice-result.txt"));  // it ran: no result file
  unsetenv("SLUICE_PROBE_EXIT");

  const std::string enoent = ToShiftJis("ファイル名またはパス名が見つからない。") + "\r\n";
  struct Case {
    std::string option;
    std::string first_line;
  } cases[] = {
      {"nothere+a b", "nothere a b "},
      // Only the program folder is searched, whatever folder the text names.
      {"/bin/true+x", "/bin/true x "},
      {"probe+-a out.txt < missing.txt", "probe -a out.txt "},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(work_ / "sluice-result.txt", ec);
    EXPECT_EQ(Call(c.option), 0) << c.option;
    EXPECT_EQ(Read(work_ / "sluice-result.txt"), c.first_line + "\r\n" + enoent) << c.option;
  }
}

TEST_F(SluicePlugin, TooManyArgumentsRunNothing) {
  std::string option = "probe+";
  for (int i = 0; i < 14; ++i) option += i ? " a" : "a";
  EXPECT_EQ(Call(option), 0);
  EXPECT_TRUE(RecordedArgs().empty());
  EXPECT_FALSE(fs::exists(work_ / "sluice-result.txt"));
}

}  // namespace
}  // namespace orvel::plugin
