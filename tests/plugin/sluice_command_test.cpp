// The option text of the sluice plug-in: decoding, splitting, the added
// arguments of "?", redirection markers and substitutions.
#include "plugin/sluice_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::plugin {
namespace {

TEST(SluiceDecode, EscapesBecomeBytesAndLonePercentsVanish) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"prog+a%20b", "prog+a b"},
      {"%2f%2F%41", "//A"},
      {"100%", "100"},    // "%" at the end
      {"a%2", "a2"},      // one digit only: the "%" goes
      {"a%zzb", "azzb"},  // no hex digits: the "%" goes
      {"a%00b", "a"},     // a decoded NUL ends the text
      {"%%41", "A"},      // the first "%" goes, the second escapes
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    DecodePercentEscapes(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  EXPECT_EQ(HexPairValue('f', 'F'), 255);
  EXPECT_EQ(HexPairValue('g', '0'), -1);
}

TEST(SluiceParse, SplitsArgumentsAsTheOptionTextSays) {
  struct Case {
    std::string option;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"prog", "prog", {}},
      {"prog+a b", "prog", {"a", "b"}},
      {"prog+a  b", "prog", {"a", "", "b"}},  // two blanks: an empty argument
      {"prog+", "prog", {""}},                // always a first argument
      {"prog+a+b c", "prog", {"a+b", "c"}},   // only the first "+" separates
      {"prog+a?b", "prog", {"a?b"}},
      {"prog+\"a b\" c", "prog", {"\"a b\"", "c"}},  // quotes kept in the slot
      {"prog+x\"y z", "prog", {"x", "y", "z"}},      // a quote ends an unquoted one
      {"prog+\"open end", "prog", {"\"open end"}},
      {"prog+in=$MAIL$.txt", "prog", {"in=/q/B1.MSG"}},  // text after the token dropped
      {"prog+$MAILBOX$x $OPTION$", "prog", {"/mb/", "prog"}},
      {"prog+$MAIL$$MAILBOX$", "prog", {"$MAIL$/mb/"}},  // $MAILBOX$ is looked for first
      {"prog?", "prog", {"", "/mb/", "/q/B1.MSG", "prog"}},
      {"prog?a", "prog", {"a", "/mb/", "/q/B1.MSG", "prog"}},
  };
  for (const Case& c : cases) {
    const SluiceCommand command = ParseSluiceOption(c.option, "/mb/", "/q/B1.MSG");
    EXPECT_EQ(command.program, c.program) << c.option;
    EXPECT_EQ(command.args, c.args) << c.option;
    EXPECT_EQ(command.redirect, Redirect::kNone) << c.option;
    EXPECT_EQ(command.k, c.args.size()) << c.option;
    EXPECT_FALSE(command.too_many) << c.option;
  }
}

TEST(SluiceParse, RedirectionMarkers) {
  SluiceCommand in = ParseSluiceOption("prog+< $MAIL$", "/mb/", "/q/B1.MSG");
  EXPECT_EQ(in.redirect, Redirect::kInput);
  EXPECT_EQ(in.k, 0u);
  EXPECT_EQ(in.redirect_file, "/q/B1.MSG");

  SluiceCommand out = ParseSluiceOption("prog+-i $MAIL$ > out.txt", "/mb/", "/q/B1.MSG");
  EXPECT_EQ(out.redirect, Redirect::kOutput);
  EXPECT_EQ(out.k, 2u);
  EXPECT_EQ(out.args[0], "-i");
  EXPECT_EQ(out.args[1], "/q/B1.MSG");
  EXPECT_EQ(out.args[2], "");  // the marker's slot
  EXPECT_EQ(out.redirect_file, "out.txt");

  // A marker is an argument of its own, not a character inside one.
  SluiceCommand inside = ParseSluiceOption("prog+a>b", "/mb/", "/q/B1.MSG");
  EXPECT_EQ(inside.redirect, Redirect::kNone);
  EXPECT_EQ(inside.args, std::vector<std::string>{"a>b"});
}

TEST(SluiceParse, MoreArgumentsThanSlotsRunNothing) {
  std::string thirteen = "prog+";
  for (int i = 0; i < 13; ++i) thirteen += (i ? " a" : "a");
  EXPECT_FALSE(ParseSluiceOption(thirteen, "m", "s").too_many);
  EXPECT_TRUE(ParseSluiceOption(thirteen + " a", "m", "s").too_many);

  std::string ten = "prog?";
  for (int i = 0; i < 10; ++i) ten += (i ? " a" : "a");
  const SluiceCommand query = ParseSluiceOption(ten, "m", "s");
  EXPECT_FALSE(query.too_many);
  EXPECT_EQ(query.args.size(), 13u);
  EXPECT_TRUE(ParseSluiceOption(ten + " a", "m", "s").too_many);
}

TEST(SluiceParse, ProgramNamesAndQuotes) {
  EXPECT_EQ(ProgramBaseName("C:\\tools\\conv.exe"), "conv.exe");
  EXPECT_EQ(ProgramBaseName("/usr/bin/cat"), "cat");
  EXPECT_EQ(ProgramBaseName("\"C:\\Program Files\\x y\""), "x y");
  EXPECT_EQ(ProgramBaseName("dir/"), "");
  EXPECT_EQ(UnquotedArgument("\"a b\""), "a b");
  EXPECT_EQ(UnquotedArgument("\"/q/B1.MSG"), "/q/B1.MSG");
  EXPECT_EQ(UnquotedArgument("plain\""), "plain\"");
}

}  // namespace
}  // namespace orvel::plugin
