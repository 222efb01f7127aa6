#include "logreport/key_counter.h"

#include <gtest/gtest.h>

namespace orvel::logreport {
namespace {

// Keys that differ in letter case are one counter, under the first
// spelling; entries come in the order of a case-blind folder listing of
// "<key>.tmp" files ("_" after the letters, "-" before ".").
TEST(KeyCounterTest, MergesCaseAndListsInFolderOrder) {
  KeyCounter counter;
  for (const char* key : {"bob@x", "aB", "Bob@X", "a_b", "ab-c", "ab", "", "BOB@x"}) counter.Count(key);
  std::vector<std::pair<std::string, unsigned long>> got;
  for (const CountEntry& e : counter.Entries()) got.emplace_back(e.key, e.count);
  const std::vector<std::pair<std::string, unsigned long>> want = {
      {"", 1}, {"ab-c", 1}, {"aB", 2}, {"a_b", 1}, {"bob@x", 3}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace orvel::logreport
