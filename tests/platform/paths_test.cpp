/*
 * Turns configured path texts into folders and checks each step: leading variables are replaced,
 * Windows-style defaults are rewritten, and a program's folder is taken from its registry entry or
 * from the running executable. A rewritten default still begins with a variable, so it has to pass
 * through the expansion afterwards. Tests that touch files or the registry make a scratch root
 * first, while variables set with setenv stay set for the rest of the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/paths/expand.h"
#include "platform/paths/probe.h"
#include "platform/paths/program_folder.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace {
namespace fs = std::filesystem;
using namespace orvel::platform;

// Expansion repeats only while the remaining text starts with a closed variable.
// "%ORV_A%%ORV_B%/x" first gives "/srv/a", then "b", and stops at "/x". Backslashes are kept as
// they are.
TEST(Paths, LeadingVariablesExpandFromTheEnvironment) {
  ::setenv("ORV_A", "/srv/a", 1);
  ::setenv("ORV_B", "b", 1);
  ::unsetenv("ORV_UNSET");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%ORV_A%\\SYSTEM32\\MAIL", "/srv/a\\SYSTEM32\\MAIL"},
      {"%ORV_A%/spool", "/srv/a/spool"},
      {"%ORV_A%%ORV_B%/x", "/srv/ab/x"},  // repeated while "%" leads
      {"%ORV_UNSET%/x", "/x"},            // unset: empty text
      {"/x/%ORV_A%", "/x/%ORV_A%"},       // only leading parts
      {"%ORV_A%/y/%ORV_B%", "/srv/a/y/%ORV_B%"},
      {"%ORV_A", "%ORV_A"},  // no closing sign: kept
      {"%ORV_A%%ORV_B", "/srv/a%ORV_B"},
      {"", ""},
      {"%%x", "x"},  // the empty name is unset
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandLeadingVars(c.in), c.out) << c.in;
}

TEST(Paths, SelectiveExpansionLeavesPlaceholdersToTheCaller) {
  ::setenv("ORV_A", "/srv/a", 1);
  ::setenv("HOME", "/root", 1);
  // The filter gets the name without its percent signs; a refused name stays in the text and ends
  // the expansion. HOME is set above, so its survival is due to the filter and not to a missing
  // value.
  auto only_env = [](std::string_view name) { return name != "HOME" && name != "USERNAME"; };
  EXPECT_EQ(ExpandLeadingVars("%HOME%\\INETMAIL\\INBOX", only_env), "%HOME%\\INETMAIL\\INBOX");
  EXPECT_EQ(ExpandLeadingVars("%ORV_A%%USERNAME%", only_env), "/srv/a%USERNAME%");
  EXPECT_EQ(ExpandLeadingVars("%ORV_A%/m/%USERNAME%", only_env), "/srv/a/m/%USERNAME%");
}

// Matching ignores case and a closing backslash. Texts outside the known defaults come back
// unchanged.
TEST(Paths, WindowsDefaultsMapIntoTheRoot) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", "%ORVEL_ROOT%/spool"},
      {"%systemroot%\\system32\\orvel\\mail\\", "%ORVEL_ROOT%/spool"},
      {"%SystemRoot%\\SYSTEM32\\TAV\\MAIL", "%ORVEL_ROOT%/mail"},
      {"%SystemRoot%\\SYSTEM32\\ORVEL\\BACKUP", "%ORVEL_ROOT%/backup"},
      {"%SystemRoot%", "%ORVEL_ROOT%"},
      {"/var/spool/orvel", "/var/spool/orvel"},
      {"%TEMP%\\X", "%TEMP%\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapWindowsDefault(c.in), c.out) << c.in;
  orvel::test::ScratchRoot root;
  // The scratch root must exist before this call, because the mapped text is "%ORVEL_ROOT%/spool"
  // and is expanded from the environment.
  EXPECT_EQ(ExpandLeadingVars(MapWindowsDefault("%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL")),
            root.path().string() + "/spool");
}

TEST(Paths, ProgramFolderComesFromImagePathElseTheExecutable) {
  orvel::test::ScratchRoot root;
  const std::string exe_folder = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(ExecutableFolder(), exe_folder);
  EXPECT_EQ(ProgramFolder("ORVLRS"), exe_folder) << "no service key";

  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
  ASSERT_EQ(RegWriteString(key, "ImagePath", root.path().string() + "/bin/orvlrs"), ERROR_SUCCESS);
  // The key was written in upper case and is found by the lower-case name.
  EXPECT_EQ(ProgramFolder("orvlrs"), root.path().string() + "/bin/");
  ASSERT_EQ(RegWriteString(key, "ImagePath", ""), ERROR_SUCCESS);
  EXPECT_EQ(ProgramFolder("ORVLRS"), exe_folder) << "empty ImagePath";
  // A bare file name has no folder part, so the executable's folder is used again.
  ASSERT_EQ(RegWriteString(key, "ImagePath", "orvlrs"), ERROR_SUCCESS);
  EXPECT_EQ(ProgramFolder("ORVLRS"), exe_folder) << "no folder in ImagePath";

  EXPECT_EQ(ResolveInFolder("rules/effect.dat", "/opt/orvel/bin/"), "/opt/orvel/bin/rules/effect.dat");
  EXPECT_EQ(ResolveInFolder("effect.dat", "/opt/orvel/bin"), "/opt/orvel/bin/effect.dat");
  EXPECT_EQ(ResolveInFolder("/etc/x.dat", "/opt/orvel/bin/"), "/etc/x.dat");
  // Empty text stays empty; a slash added to it would name the top folder.
  EXPECT_EQ(WithTrailingSlash(""), "");
  EXPECT_EQ(WithTrailingSlash("/a/"), "/a/");
}

TEST(Paths, LongestExistingAncestorProbesTheNearestFolder) {
  orvel::test::ScratchRoot root;
  fs::create_directories(root.path() / "spool");
  EXPECT_EQ(LongestExistingAncestor(root.path() / "spool"), root.path() / "spool");
  // A path that exists comes back as given, closing slash included; the missing tail in the next
  // case is cut back to "spool" without one.
  EXPECT_EQ(LongestExistingAncestor(root.path() / "spool/"), root.path() / "spool/");
  EXPECT_EQ(LongestExistingAncestor(root.path() / "spool/a/b/c/"), root.path() / "spool");
  EXPECT_EQ(LongestExistingAncestor(root.path() / "spool/../gone/x"), root.path());
  EXPECT_EQ(LongestExistingAncestor("/no-such-top-folder/x"), fs::path("/"));
  // A relative path with no existing part gives an empty path, not the current folder.
  EXPECT_EQ(LongestExistingAncestor("no-such-relative/x"), fs::path());
  EXPECT_EQ(LongestExistingAncestor(""), fs::path());
}

}  // namespace
