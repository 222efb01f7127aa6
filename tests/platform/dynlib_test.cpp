/*
 * Loads a plug-in from disk through DynamicLibrary, calls its exported function, and checks that
 * the loaded library follows a move and is given up by Close. Failed loads and lookups must return
 * false or null, and for a missing symbol or path error() must name it, so a caller can report the
 * cause.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dynlib/dynamic_library.h"

using namespace orvel::platform;
namespace fs = std::filesystem;

namespace {

// The test plug-in is built beside this test program.
fs::path PluginPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "dyn_test_plugin.so"; }

using MessageProcFn = int (*)(const char*, const char*, char*);

TEST(DynamicLibrary, LoadsPluginAndCallsItsExport) {
  DynamicLibrary lib;
  ASSERT_TRUE(lib.Load(PluginPath())) << lib.error();
  auto proc = lib.FindFunction<MessageProcFn>("MessageProc");
  ASSERT_NE(proc, nullptr) << lib.error();
  // The buffer goes in holding "opt" and comes back with the three arguments joined by "|", 30
  // characters here, so it needs room well beyond its first content.
  char option[256] = "opt";
  EXPECT_EQ(proc("/box/", "/box/B0000000001.MSG", option), 1);
  EXPECT_STREQ(option, "/box/|/box/B0000000001.MSG|opt");

  // Moving keeps the library loaded; the moved-from object holds nothing.
  DynamicLibrary other = std::move(lib);
  EXPECT_FALSE(lib.loaded());
  ASSERT_TRUE(other.loaded());
  EXPECT_NE(other.FindSymbol("MessageProc"), nullptr);
  other.Close();
  EXPECT_FALSE(other.loaded());
}

TEST(DynamicLibrary, MissingSymbolOrLibraryGivesAClearError) {
  DynamicLibrary lib;
  ASSERT_TRUE(lib.Load(PluginPath()));
  EXPECT_EQ(lib.FindSymbol("NoSuchProc"), nullptr);
  EXPECT_NE(lib.error().find("NoSuchProc"), std::string::npos) << lib.error();

  DynamicLibrary missing;
  EXPECT_FALSE(missing.Load("/nonexistent/folder/plugin.so"));
  EXPECT_FALSE(missing.loaded());
  EXPECT_NE(missing.error().find("/nonexistent/folder/plugin.so"), std::string::npos) << missing.error();
  EXPECT_EQ(missing.FindSymbol("MessageProc"), nullptr);

  // A file that is not a library at all.
  char text_file[] = "/tmp/odl-XXXXXX";
  // mkstemp overwrites the X characters in place, so the name must be a writable array, and
  // afterwards it holds the path that is loaded and unlinked below.
  int fd = mkstemp(text_file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "not a library\n", 14), 14);
  close(fd);
  DynamicLibrary not_a_library;
  EXPECT_FALSE(not_a_library.Load(text_file));
  EXPECT_FALSE(not_a_library.error().empty());
  unlink(text_file);

  DynamicLibrary empty;
  EXPECT_FALSE(empty.Load(""));
}

}  // namespace
