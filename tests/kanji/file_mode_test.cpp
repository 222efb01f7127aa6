// File mode: files converted in place through an exclusive temporary file,
// files left untouched, standard input and output, line ends, and failures
// that must leave the file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kanji/kanji.h"

namespace fs = std::filesystem;
using orvel::kanji::CodeConvertFiles;

namespace {

// Runs CodeConvertFiles through Convert on files in a new folder under /tmp and judges it by its
// result, its message and what is then on disk. Files that must stay as they were get a fixed old
// time from Age, and Untouched looks for that stamp, so even a rewrite with equal bytes is
// noticed. Redirect puts a file in place of a standard descriptor for one block, and the output is
// read after that block ends. Where -O- is passed, the file itself is converted even if the
// runner's standard output is redirected.
const std::string kEucKanji = "\xb4\xc1\xbb\xfa";   // two kanji in EUC-JP
// Both forms take two bytes for each kanji, so conversion keeps the length, and the tests on block
// borders and size limits can count in input bytes.
const std::string kSjisKanji = "\x8a\xbf\x8e\x9a";  // the same in Shift-JIS

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Compares without printing megabytes when they differ.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one string is the start of the other, i stops at the shorter length and the sizes in the
  // message explain the difference.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at byte " << i;
}

struct Outcome {
  bool ok;
  std::string message;
};

Outcome Convert(const std::vector<std::string>& args) {
  // The empty first entry takes the place of the program name. The pointers belong to the strings
  // in args, which outlive the call.
  std::vector<const char*> argv{""};
  for (const auto& a : args) argv.push_back(a.c_str());
  Outcome r;
  r.ok = CodeConvertFiles(static_cast<int>(argv.size()), argv.data(), r.message);
  return r;
}

// Points a standard descriptor at a file for the life of the object.
class Redirect {
 public:
  Redirect(int fd, const fs::path& file, int flags) : fd_(fd) {
    // Text still buffered by stdio must go to the old target before the descriptor changes hands.
    std::fflush(nullptr);
    saved_ = dup(fd);
    const int f = open(file.c_str(), flags, 0600);
    dup2(f, fd);
    // After dup2 the standard descriptor refers to the open file by itself, so the extra one can
    // go.
    close(f);
  }
  ~Redirect() {
    // Flushing comes before the descriptor is restored; otherwise buffered output would end up on
    // the original target instead of in the file.
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

class KanjiFileMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // A QKC value inherited from the caller's environment must not influence the conversions.
    unsetenv("QKC");
    char tmpl[] = "/tmp/kjXXXXXX";
    // mkdtemp writes the chosen name into tmpl, which is why that is an array and not a pointer to
    // a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Deleting entries needs write and search permission on the folder, so these are given back
    // first. With an error code passed, cleanup failures do not throw.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  int TempFilesLeft() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      // Twelve characters are "qkc", five more and ".tmp", as in qkc00042.tmp.
      if (name.size() == 12 && name.rfind("qkc", 0) == 0 && name.ends_with(".tmp")) ++n;
    }
    return n;
  }

  // Gives a file an old time stamp so that a rewrite would show.
  static void Age(const fs::path& p) {
    // Sets access and modification time alike; Untouched compares with the same number of seconds.
    // AT_SYMLINK_NOFOLLOW stamps a link itself, so a link and its target each need their own call.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  static bool Untouched(const fs::path& p, const std::string& content) {
    // lstat looks at the link and not at its target. For links and folders the stamp alone counts
    // and content is ignored, which is why link.txt is checked with an empty string.
    struct stat sb {};
    return lstat(p.c_str(), &sb) == 0 && sb.st_mtim.tv_sec == 1000000000 &&
           (S_ISLNK(sb.st_mode) || S_ISDIR(sb.st_mode) || ReadFile(p) == content);
  }

  fs::path dir_;
};

TEST_F(KanjiFileMode, EucFileIsReplacedByItsSjisFormKeepingItsPermissions) {
  const fs::path file = dir_ / "mail.txt";
  WriteFile(file, "Subject: " + kEucKanji + "\r\nbody\r\n");
  // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the mode was carried over.
  chmod(file.c_str(), 0640);
  struct stat before {};
  stat(file.c_str(), &before);

  const Outcome r = Convert({"-s", "-O-", file.string()});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(file), "Subject: " + kSjisKanji + "\r\nbody\r\n");
  struct stat after {};
  stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not rewritten";
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(KanjiFileMode, OwnerIsKeptWhenConvertingAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  const fs::path file = dir_ / "theirs.txt";
  WriteFile(file, kEucKanji);
  // User and group numbers differ, so exchanging the two would show.
  ASSERT_EQ(chown(file.c_str(), 54321, 54322), 0);
  chmod(file.c_str(), 0600);
  ASSERT_TRUE(Convert({"-s", "-O-", file.string()}).ok);
  struct stat sb {};
  stat(file.c_str(), &sb);
  EXPECT_EQ(sb.st_uid, 54321u);
  EXPECT_EQ(sb.st_gid, 54322u);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(file), kSjisKanji);
}

TEST_F(KanjiFileMode, FilesThatNeedNothingAreLeftUntouched) {
  // Each row has its own reason to be passed over, and none of them makes the call fail. In
  // binary.txt, for example, 8 of 12 bytes are zero, far more than one in 32.
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
  } files[] = {
      {"readonly.txt", kEucKanji, 0444},
      {"empty.txt", "", 0644},
      {"sjis.txt", kSjisKanji + "\n", 0644},
      {"ascii.txt", "plain\n", 0644},
      {"undecided.txt", "\xe0\xa1\xe0\xa1\n", 0644},
      {"binary.txt", kEucKanji + std::string(8, '\0'), 0644},
  };
  std::vector<std::string> args{"-s", "-O-"};
  for (const auto& f : files) {
    // The order matters: the content is written before mode 0444 could forbid it, and the file is
    // aged last because writing renews its time.
    WriteFile(dir_ / f.name, f.content);
    chmod((dir_ / f.name).c_str(), f.mode);
    Age(dir_ / f.name);
    args.push_back((dir_ / f.name).string());
  }
  // A symbolic link would be replaced rather than its file converted; a
  // folder is not a regular file.
  WriteFile(dir_ / "target.txt", kEucKanji);
  fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
  fs::create_directory(dir_ / "folder");
  for (const char* extra : {"target.txt", "link.txt", "folder"}) Age(dir_ / extra);
  args.push_back((dir_ / "link.txt").string());
  args.push_back((dir_ / "folder").string());

  const Outcome r = Convert(args);
  ASSERT_TRUE(r.ok) << r.message;
  for (const auto& f : files) EXPECT_TRUE(Untouched(dir_ / f.name, f.content)) << f.name;
  EXPECT_TRUE(Untouched(dir_ / "link.txt", ""));
  EXPECT_TRUE(Untouched(dir_ / "target.txt", kEucKanji));
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(KanjiFileMode, LineEnds) {
  // Positions in the long rows are exact. At the flush, 3 + 65,532 bytes put the CR at index
  // 65,535 and its LF at 65,536. In the next row the CR is also at 65,535, but no earlier line end
  // exists, so nothing is converted. In the 32 KiB row the CR is at 32,767 and the LF at 32,768.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string in;
    std::string out;
  } cases[] = {
      {"lf to crlf", {"-m"}, "a\nb\n", "a\r\nb\r\n"},
      {"crlf kept without l", {"-m"}, "a\r\nb\nc\r", "a\r\nb\nc\r"},
      {"crlf first, l converts the rest", {"-ml"}, "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd"},
      {"to lf", {"-u"}, "a\r\nb\rc\n", "a\nb\nc\n"},
      {"to cr", {"-ma"}, "a\r\nb\nc\r", "a\rb\rc\r"},
      {"kept with n", {"-m", "-n"}, "a\nb\n", "a\nb\n"},
      {"with conversion", {"-s", "-m"}, kEucKanji + "\n", kSjisKanji + "\r\n"},
      // A CR LF split by the output flush stays one line end.
      {"crlf split at the 64 KiB flush",
       {"-u"},
       "a\r\n" + std::string(65532, 'x') + "\r\ny\r\n",
       "a\n" + std::string(65532, 'x') + "\ny\n"},
      // Only the first line end of the first block decides.
      {"cr as the last byte of the first block is no line end",
       {"-u"},
       std::string(65535, 'x') + "\r\ny\r\n",
       std::string(65535, 'x') + "\r\ny\r\n"},
      {"crlf split at the 32 KiB step",
       {"-ml"},
       std::string(32767, 'x') + "\r\n" + std::string(40000, 'z') + "\n",
       std::string(32767, 'x') + "\r\n" + std::string(40000, 'z') + "\r\n"},
  };
  // All rows reuse one file name; WriteFile truncates, so nothing of the row before remains.
  for (const auto& c : cases) {
    const fs::path file = dir_ / "text.txt";
    WriteFile(file, c.in);
    std::vector<std::string> args = c.options;
    args.push_back("-O-");
    args.push_back(file.string());
    const Outcome r = Convert(args);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
    EXPECT_TRUE(SameBytes(ReadFile(file), c.out)) << c.name;
  }
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(KanjiFileMode, CtrlZIsStrippedFromFilesOnly) {
  const fs::path file = dir_ / "dos.txt";
  WriteFile(file, kEucKanji + "\x1a");
  ASSERT_TRUE(Convert({"-sz", "-O-", file.string()}).ok);
  EXPECT_EQ(ReadFile(file), kSjisKanji);

  // The first conversion replaced the file, so the EUC text with its Ctrl-Z is put back before
  // trying standard output, where the byte must survive.
  WriteFile(file, kEucKanji + "\x1a");
  {
    Redirect out(STDOUT_FILENO, dir_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(Convert({"-sz", "-O", file.string()}).ok);
  }
  EXPECT_EQ(ReadFile(dir_ / "stdout"), kSjisKanji + "\x1a");
  EXPECT_EQ(ReadFile(file), kEucKanji + "\x1a");
}

TEST_F(KanjiFileMode, RedirectedStandardOutputReceivesTheTextUnlessOMinus) {
  const fs::path file = dir_ / "a.txt";
  WriteFile(file, kEucKanji + "\n");
  {
    // The file is named twice to show that the outputs follow one another in the redirected file.
    Redirect out(STDOUT_FILENO, dir_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(Convert({"-s", file.string(), file.string()}).ok);
  }
  EXPECT_EQ(ReadFile(dir_ / "stdout"), kSjisKanji + "\n" + kSjisKanji + "\n");
  EXPECT_EQ(ReadFile(file), kEucKanji + "\n");
  {
    // O_TRUNC drops the text of the block before, so an empty file afterwards means that nothing
    // was sent to standard output.
    Redirect out(STDOUT_FILENO, dir_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(Convert({"-sO-", file.string()}).ok);
  }
  EXPECT_EQ(ReadFile(dir_ / "stdout"), "");
  EXPECT_EQ(ReadFile(file), kSjisKanji + "\n");
}

TEST_F(KanjiFileMode, StandardInputToStandardOutput) {
  WriteFile(dir_ / "stdin", "a" + kEucKanji + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s"}, std::vector<std::string>{"-s", "-"},
        std::vector<std::string>{"-sI", (dir_ / "stdin").string()}}) {
    {
      // Opening the file again in each round starts the input at its first byte.
      Redirect in(STDIN_FILENO, dir_ / "stdin", O_RDONLY);
      Redirect out(STDOUT_FILENO, dir_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_TRUE(Convert(args).ok);
    }
    EXPECT_EQ(ReadFile(dir_ / "stdout"), "a" + kSjisKanji + "\n");
  }
  EXPECT_EQ(ReadFile(dir_ / "stdin"), "a" + kEucKanji + "\n");
}

TEST_F(KanjiFileMode, MissingFiles) {
  const fs::path missing = dir_ / "missing.txt";
  const Outcome alone = Convert({"-s", "-O-", missing.string()});
  EXPECT_FALSE(alone.ok);
  EXPECT_EQ(alone.message, "CodeConvertor: File not found or permission denied");

  const fs::path file = dir_ / "here.txt";
  WriteFile(file, kEucKanji);
  // A missing file is an error only when nothing else could be found; beside an existing one it is
  // passed over and the other is converted.
  const Outcome beside = Convert({"-s", "-O-", missing.string(), file.string()});
  EXPECT_TRUE(beside.ok) << beside.message;
  EXPECT_EQ(ReadFile(file), kSjisKanji);

  const Outcome bad_option = Convert({"-sx", file.string()});
  EXPECT_EQ(bad_option.message, "CodeConvertor: Invalid command line option: 'x'");
}

TEST_F(KanjiFileMode, OnlyTheFirstBlockIsJudged) {
  const fs::path file = dir_ / "late.txt";
  // These 65,536 bytes fill the first block exactly, so the Shift-JIS text begins in the second.
  // Seeing only ASCII in the first, the converter leaves the file alone although -e asks for EUC.
  std::string content(65536, 'a');
  while (content.size() < 100000) content += kSjisKanji;
  WriteFile(file, content);
  Age(file);
  ASSERT_TRUE(Convert({"-e", "-O-", file.string()}).ok);
  EXPECT_TRUE(Untouched(file, content));
}

TEST_F(KanjiFileMode, DoubleByteCodeSplitAcrossBlocks) {
  const fs::path file = dir_ / "big.txt";
  // The last byte of the first block is the first byte of a kanji.
  std::string in = kEucKanji + std::string(65536 - kEucKanji.size() - 1, 'a') + kEucKanji;
  // Four kanji bytes and 65,531 letters make 65,535, so the closing kanji has its first byte at
  // the end of block one and its second at the start of block two.
  std::string want = kSjisKanji + std::string(65536 - kEucKanji.size() - 1, 'a') + kSjisKanji;
  // Three doublings give eight copies, 524,312 bytes, so that the conversion runs through several
  // blocks.
  for (int i = 0; i < 3; ++i) {
    in += in;
    want += want;
  }
  WriteFile(file, in);
  ASSERT_TRUE(Convert({"-s", "-O-", file.string()}).ok);
  EXPECT_TRUE(SameBytes(ReadFile(file), want));
}

TEST_F(KanjiFileMode, WriteFailureLeavesTheFileAsItWas) {
  const fs::path file = dir_ / "big.txt";
  std::string content;
  while (content.size() < 200000) content += kEucKanji + "\n";
  WriteFile(file, content);
  Age(file);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // The converted text is as long as the input, at least 200,000 bytes, and cannot fit within
  // 100,000. Only the soft limit is lowered, so the process may raise it again.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Outcome r = Convert({"-s", "-O-", file.string()});
  // The limit holds for the whole process and is lifted before the checks, which may write output
  // of their own.
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "CodeConvertor: Write error");
  EXPECT_TRUE(Untouched(file, content));
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(KanjiFileMode, PlantedTemporaryNamesAreNeverWrittenThrough) {
  // Every name the converter could draw is taken by a link to a file that
  // another user would like to see overwritten.
  const fs::path victim = dir_ / "victim";
  WriteFile(victim, "keep me");
  Age(victim);
  char name[32];
  // Five digits give 100,000 names, qkc00000.tmp to qkc99999.tmp. Exclusive creation fails on an
  // existing name even if it is a link, so the converter must give up with an error instead of
  // searching for ever.
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "qkc%05d.tmp", i);
    ASSERT_EQ(symlink(victim.c_str(), (dir_ / name).c_str()), 0);
  }
  const fs::path file = dir_ / "mail.txt";
  WriteFile(file, kEucKanji);
  Age(file);

  const Outcome r = Convert({"-s", "-O-", file.string()});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "CodeConvertor: Cannot open temporary file");
  EXPECT_TRUE(Untouched(victim, "keep me"));
  EXPECT_TRUE(Untouched(file, kEucKanji));
}

TEST_F(KanjiFileMode, OperandBeginningWithTwoDashesLosesOne) {
  const fs::path file = dir_ / "-dash.txt";
  WriteFile(file, kEucKanji);
  const std::string operand = dir_.string() + "/-dash.txt";
  const fs::path cwd = fs::current_path();
  // The operand must begin with the dashes, so it cannot carry a folder and is looked up in the
  // current one. That is a setting of the whole process, put back before an assertion can leave
  // the test.
  fs::current_path(dir_);
  const Outcome r = Convert({"-s", "-O-", "--dash.txt"});
  fs::current_path(cwd);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(ReadFile(file), kSjisKanji);
  EXPECT_EQ(TempFilesLeft(), 0) << "the temporary goes to the current folder";
}

}  // namespace
