/*
 * Template pages are written to a scratch folder, rendered through RenderTemplate and compared
 * byte for byte with the expected output. The fixture owns the context, and each test sets form
 * fields or environment values on its request before it renders, since those values decide what a
 * mark turns into. The tests go from choosing a mark and cutting long lines, through escaping and
 * the words for single fields, to marks that replace a whole line or call a list builder. The last
 * ones cover the service address, refused folders, the form token and the mark table itself.
 */
#include "usercgi/template_renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "common/settings/admin_settings.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/form_field.h"
#include "usercgi/template_marks.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

// "起動中" and friends in Shift_JIS, as a browser receives them.
std::string Sjis(const std::string& utf8) {
  // The text goes through PageOutput's own conversion on a throwaway stream, so expected strings
  // can be written in UTF-8 here and still match the bytes of a rendered page.
  std::stringstream s;
  PageOutput out(s, false);
  return out.FixedText(utf8);
}

// Holds one scratch context per test, with /admman/ as the template set. Pages must be written
// below that folder, or the renderer does not find them.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "tpl" / "admman");
    ctx_->values.template_folder = (root_.path() / "tpl").string();
    ctx_->request.env.path_info = "/admman/";
  }
  // Binary mode keeps "\n" and "\r\n" exactly as the test wrote them, which matters because the
  // line end handling is itself under test.
  void Page(const std::string& name, const std::string& text) {
    std::ofstream(root_.path() / "tpl" / "admman" / name, std::ios::binary) << text;
  }
  // Each call overwrites the same page and empties the stream first, so the result holds this page
  // alone. The request is left as it is, so fields set earlier in a test still apply to later
  // calls.
  std::string Render(const std::string& text) {
    Page("page.html", text);
    stream_.str("");
    RenderTemplate(*ctx_, "page.html");
    return stream_.str();
  }
  Request& request() { return ctx_->request; }

  // This member has to stay first: the references and pointers below are initialised from it, in
  // the order of declaration.
  test::ScratchContext scratch_;
  const orvel::test::ScratchRoot& root_ = scratch_.root;
  std::stringstream& stream_ = scratch_.page;
  PageOutput* out_ = &scratch_.out;
  CgiContext* ctx_ = &scratch_.ctx;
  const common::AdminSettings* layer_ = &scratch_.layer;
};

TEST_F(RendererTest, TheFirstMarkInTableOrderDecides) {
  SetFormFields(request(), "id=kim&group=dom.example&mode=SU");
  // One mark fills one line. With both id and group present, the first %s becomes "kim" and the
  // second stays as written, since no value is left for it. The mode mark wins over NAME="id",
  // which in turn wins over group. The idmaxlenid mark supplies two values, the number 20 and then
  // the id. A line without a mark is still formatted, so "%%" becomes "%", and a last line without
  // an end gets none added.
  struct Case {
    const char* line;
    const char* expected;
  } const cases[] = {
      {"%s/%s <!--id--><!--group-->\n", "kim/%s <!--id--><!--group-->\r\n"},
      {"%s/%s <!--group--><!--id-->\n", "kim/%s <!--group--><!--id-->\r\n"},  // id comes first
      {"<INPUT NAME=\"id\" VALUE=\"%s\"><!--mode-->\n", "<INPUT NAME=\"id\" VALUE=\"SU\"><!--mode-->\r\n"},
      {"<INPUT NAME=\"id\" VALUE=\"%s\"><!--group-->\n", "<INPUT NAME=\"id\" VALUE=\"kim\"><!--group-->\r\n"},
      {"<INPUT NAME=\"ID\" VALUE=\"%s\">\n", "<INPUT NAME=\"ID\" VALUE=\"%s\">\r\n"},  // case counts
      {"%s <!--idmaxlenid-->\n", "20 <!--idmaxlenid-->\r\n"},
      {"%d %s <!--idmaxlenid-->\n", "20 kim <!--idmaxlenid-->\r\n"},
      {"no mark 100%% %s\n", "no mark 100% %s\r\n"},
      {"last line without an end <!--id--> %s", "last line without an end <!--id--> kim"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.line), c.expected) << c.line;
}

TEST_F(RendererTest, LongLinesAreHandledIn255BytePieces) {
  SetFormFields(request(), "id=kim");
  // The mark begins at byte 250: it straddles the first piece's end and is
  // found in neither piece.
  const std::string straddling = std::string(250, 'a') + "<!--id-->%s\n";
  // The first piece holds bytes 0 to 254 and so ends in "<!--i", while the second starts with
  // "d-->%s". With no mark in either, the %s is printed as written.
  EXPECT_EQ(Render(straddling), std::string(250, 'a') + "<!--id-->%s\r\n");
  // Within the second piece it is found and fills that piece only.
  const std::string second = std::string(255, '%') + "<!--id-->%s\n";
  const std::vector<std::string> pieces = TemplatePieces(second);
  ASSERT_EQ(pieces.size(), 2u);
  // The cut counts raw template bytes before any formatting: 255 percent signs fill the first
  // piece, although "%%" would print as one.
  EXPECT_EQ(pieces[0].size(), 255u);
  EXPECT_EQ(Render(std::string(255, 'b') + "%s<!--id-->\n"), std::string(255, 'b') + "kim<!--id-->\r\n");
  // CR LF in the template is one line end, written as CR LF.
  EXPECT_EQ(Render("a\r\nb\n"), "a\r\nb\r\n");
}

TEST_F(RendererTest, ValuesAreEscapedAndStoredPasswordsNeverShown) {
  // The values arrive percent-encoded and are decoded before they are escaped for the page:
  // homedir becomes a"b'c&d and then a&quot;b&#39;c&amp;d.
  SetFormFields(request(),
                "fullname=%3Cscript%3Ealert(1)%3C%2Fscript%3E&homedir=a%22b%27c%26d"
                "&syspassword=secret&mlpass=secret&tavdsauthpass=secret&virusmailsmtpauthpw=secret"
                "&returnfrom=3&returnfromstring=%3Cb%3E&tabledata=%3C%2Ftextarea%3E");
  // A password mark is recognised and filled with empty text, so its %s vanishes instead of
  // staying in the page. With returnfrom=3 the mark shows the text of returnfromstring, escaped
  // like other values.
  struct Case {
    const char* line;
    const char* expected;
  } const cases[] = {
      {"<INPUT NAME=\"fullname\" VALUE=\"%s\">",
       "<INPUT NAME=\"fullname\" VALUE=\"&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"[%s]<!--homedir-->", "[a&quot;b&#39;c&amp;d]<!--homedir-->"},
      {"[%s]<!--syspassword-->", "[]<!--syspassword-->"},
      {"[%s]<!--mlpass-->", "[]<!--mlpass-->"},
      {"[%s]<!--tavdsauthpass-->", "[]<!--tavdsauthpass-->"},
      {"[%s]<!--virusmailsmtpauthpw-->", "[]<!--virusmailsmtpauthpw-->"},
      {"[%s]<!--returnfrom-->", "[&lt;b&gt;]<!--returnfrom-->"},
      {"<TEXTAREA>%s</TEXTAREA><!--tabledata-->", "<TEXTAREA>&lt;/textarea&gt;</TEXTAREA><!--tabledata-->"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.line), c.expected) << c.line;
}

TEST_F(RendererTest, WordsChecksRadiosAndSelections) {
  SetFormFields(request(),
                "autoreply=on&returnfrom=7&listentavrs=2&smtpauthonly=5&inboxtype=1&smtpauthmode=PLAIN"
                "&usetimefrom0=09:00&tavrsstatus=1&tavdsstatus=2&mladminkey=12&holdlimit=9000000000&mode=OS");
  request().current = {0, 0};
  // A mark without a number prints a word for the value, while a numbered one asks about a single
  // option. The numbering is not uniform: inboxtype=1 checks inboxtype0, but smtpauthmode=PLAIN
  // selects smtpauthmode1. The usetimefromsel marks compare the field with the time in the line
  // itself, so the same mark gives SELECTED beside 09:00 and nothing beside 10:00. Fields that
  // were not sent fall back to a default, as usetimefromsel1 does with 10:00. The holdlimit value
  // is beyond 32 bits and needs %I64d.
  struct Case {
    const char* line;
    std::string expected;
  } const cases[] = {
      {"%s<!--autoreply-->", Sjis("有効") + "<!--autoreply-->"},
      {"%s<!--echomessage-->", Sjis("含めない") + "<!--echomessage-->"},
      {"%s<!--autoreplybox-->", "CHECKED<!--autoreplybox-->"},
      {"%s<!--returnfrom-->", Sjis("管理者") + "<!--returnfrom-->"},
      {"%s<!--returnfrom3-->", "<!--returnfrom3-->"},
      {"%s<!--listentavrs-->", Sjis("一覧") + "<!--listentavrs-->"},
      {"%s<!--smtpauthonly-->", Sjis("認証ファイル") + "<!--smtpauthonly-->"},
      {"%s<!--inboxtype0-->", "CHECKED<!--inboxtype0-->"},
      {"%s<!--inboxtype1-->", "<!--inboxtype1-->"},
      {"%s<!--manager1-->", "CHECKED<!--manager1-->"},
      {"%s<!--manager0-->", "<!--manager0-->"},
      {"%s<!--smtpauthmode1-->", "SELECTED<!--smtpauthmode1-->"},
      {"%s<!--smtpauthmode4-->", "<!--smtpauthmode4-->"},
      {"<OPTION %s>09:00<!--usetimefromsel0-->", "<OPTION SELECTED>09:00<!--usetimefromsel0-->"},
      {"<OPTION %s>10:00<!--usetimefromsel0-->", "<OPTION >10:00<!--usetimefromsel0-->"},
      {"<OPTION %s>10:00<!--usetimefromsel1-->", "<OPTION SELECTED>10:00<!--usetimefromsel1-->"},
      {"%s<!--tavrsstatus0-->", Sjis("<FONT COLOR=\"BLUE\"><B>起動中</B></FONT>") + "<!--tavrsstatus0-->"},
      {"%s<!--tavrsstatus1-->", "0<!--tavrsstatus1-->"},
      {"%s<!--tavdsstatus0-->", Sjis("未登録") + "<!--tavdsstatus0-->"},
      {"[%s]<!--tavdsstatus1-->", "[-1]<!--tavdsstatus1-->"},
      {"[%s]<!--tavdsstatus2-->", "[]<!--tavdsstatus2-->"},
      {"%s<!--tavpop3sstatus2-->", Sjis("開始") + "<!--tavpop3sstatus2-->"},
      {"%d<!--mladminkey-->", "12<!--mladminkey-->"},
      {"%I64d<!--holdlimit-->", "9000000000<!--holdlimit-->"},
      {"%s<!--forward-->", Sjis("自動転送を解除しました。") + "<!--forward-->"},
      {"%s<!--dommessage-->", Sjis("ドメインまたは、操作パスワードが違います。") + "<!--dommessage-->"},
      {"[%s]<!--sysmess-->", "[]<!--sysmess-->"},  // the mode has a second letter
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.line), c.expected) << c.line;
}

TEST_F(RendererTest, MarksGuardedByTheDirectorySetting) {
  const std::string line = "<!--managerLDAP-->\n";
  // With the directory off, these marks are not acted on and the line passes through with its mark
  // and line end.
  request().startup_ldap = 0;
  EXPECT_EQ(Render(line), "<!--managerLDAP-->\r\n");  // a plain line
  EXPECT_EQ(Render("<!--dombdn-->"), "<!--dombdn-->");
  request().startup_ldap = 1;
  // The second number now marks the LDAP choice as CHECKED. The generated text replaces the whole
  // line including its end, which is why no CR LF is expected.
  request().current = {1, 1};
  EXPECT_EQ(Render(line),
            Sjis("<INPUT TYPE=\"radio\" NAME=\"manager\" VALUE=\"2\" CHECKED>LDAP アカウント<BR>"));
  // The quotes in the value must become &quot;, or they would end the VALUE attribute they are
  // placed in.
  request().SetText(Field::dombdn, "dc=\"x\"");
  EXPECT_EQ(
      Render("<!--dombdn-->\n"),
      Sjis("Base DN　　　　　　　　　<INPUT TYPE=\"text\" NAME=\"dombdn\" SIZE=\"40\" MAXLENGTH=\"128\" "
           "VALUE=\"dc=&quot;x&quot;\"><BR>"));
  // With the directory on, the SMTP AUTH list has four options.
  request().SetText(Field::smtpauthmode, "LOGIN");
  EXPECT_EQ(Render("<!--smtpauthmode-->\n"),
            "<!--smtpauthmode0--><OPTION VALUE=\"NO\" >NO<!--smtpauthmode1--><OPTION VALUE=\"PLAIN\" >PLAIN"
            "<!--smtpauthmode2--><OPTION VALUE=\"LOGIN\" SELECTED>LOGIN"
            "<!--smtpauthmode4--><OPTION VALUE=\"PLAIN LOGIN\" >PLAIN LOGIN");
  // Only the second number changes here and startup_ldap stays 1, yet the list now offers LOGIN
  // CRAM-MD5. The options therefore depend on the current setting and not just on the directory
  // being on.
  request().current = {1, 0};
  EXPECT_NE(Render("<!--smtpauthmode-->").find("LOGIN CRAM-MD5"), std::string::npos);
}

TEST_F(RendererTest, ListMarksCallTheirBuilders) {
  std::vector<std::string> calls;
  ctx_->builders.list_users = [&](CgiContext& c, bool selection) {
    calls.push_back(selection ? "users:select" : "users:plain");
    c.out.Raw("<OPTION>kim\n");
  };
  ctx_->builders.list_list_entries = [&](CgiContext&, std::string_view key, int kind) {
    calls.push_back(std::string(key) + ":" + std::to_string(kind));
  };
  request().SetText(Field::mlname, "ml1");
  // A list mark replaces its whole line, so the SELECT tags around idlists vanish as well. The
  // loglist line prints nothing, as no builder was set for it here.
  EXPECT_EQ(
      Render("a\n<SELECT><!--idlists--></SELECT>\n<!--iddump-->\n<!--mlmembers-->\n<!--loglist-->\nb\n"),
      "a\r\n<OPTION>kim\r\n<OPTION>kim\r\nb\r\n");
  // The two user marks share one builder and differ in the selection flag. The member list gets
  // the registry key built from mlname, with kind 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"users:select", "users:plain",
                                             "SOFTWARE\\TRALM\\ZEB\\Lists\\ml1\\Members:0"}));
  calls.clear();
  request().SetText(Field::mlname, "..");
  Render("<!--mlmembers-->\n");
  EXPECT_TRUE(calls.empty());  // a name that cannot be a key reaches no builder
}

TEST_F(RendererTest, ServiceUrl) {
  // Plain http leaves out port 80 and writes other ports, while https writes its port even when it
  // is 443. The server name is cut at its first "/", and an empty port still leaves the colon.
  struct Case {
    const char* name;
    const char* port;
    const char* secure;
    const char* expected;
  } const cases[] = {
      {"www.example", "80", "", "http://www.example/cgi/orvlusercgi"},
      {"www.example", "8080", "0", "http://www.example:8080/cgi/orvlusercgi"},
      {"www.example", "443", "1", "https://www.example:443/cgi/orvlusercgi"},
      {"www.example/path", "", "", "http://www.example:/cgi/orvlusercgi"},
  };
  ctx_->values.url_path = "/cgi/orvlusercgi";
  for (const Case& c : cases) {
    request().env.server_name = c.name;
    request().env.server_port = c.port;
    request().env.server_port_secure = c.secure;
    EXPECT_EQ(ServiceUrl(*ctx_), c.expected) << c.name << c.port;
  }
  // The name is cut at the "/" of the closing tag, leaving "><script>x<, and the mark then escapes
  // that before it goes into the attribute.
  request().env.server_name = "\"><script>x</script>";
  request().env.server_port = "80";
  EXPECT_EQ(Render("<A HREF=\"%s\"><!--svr-->"),
            "<A HREF=\"http://&quot;&gt;&lt;script&gt;x&lt;/cgi/orvlusercgi\"><!--svr-->");
}

TEST_F(RendererTest, MissingPagesAndRefusedSets) {
  // This page exists, so in the loop below "file not found." for /admman/../admman/ comes from
  // refusing the set and not from a missing file.
  Page("ok.html", "ok\n");
  stream_.str("");
  RenderTemplate(*ctx_, "ng_join.html");
  EXPECT_EQ(stream_.str(),
            "file not found. (" + (root_.path() / "tpl").string() + "/admman/ng_join.html)<BR>\r\n");

  for (const char* set : {"/admman/../admman/", "/a:b/", "admman/", "/admman", "", "/x\\y/"}) {
    request().env.path_info = set;
    stream_.str("");
    RenderTemplate(*ctx_, "ok.html");
    // rfind with position 0 tests whether the output starts with the message, since the path that
    // follows differs from set to set.
    EXPECT_EQ(stream_.str().rfind("file not found.", 0), 0u) << set;
  }
  // An output created with true answers in command-line form: the missing page gives the bare word
  // "ng" with a plain line feed instead of the HTML message.
  std::stringstream cli;
  PageOutput cli_out(cli, true);
  CgiContext cli_ctx(cli_out, *layer_);
  cli_ctx.values.template_folder = ctx_->values.template_folder;
  cli_ctx.request.env.path_info = "/admman/";
  RenderTemplate(cli_ctx, "ng_join.html");
  EXPECT_EQ(cli.str(), "ng\n");
}

TEST_F(RendererTest, EveryFormGetsTheToken) {
  out_->SetFormToken("77-abc");
  // The hidden field goes directly after the ">" that ends the tag. A ">" inside quotes does not
  // count, and a tag may run on into the next line, so the search has to be carried across lines.
  // FORM matches in any letter case, but FORMAT and the closing tag get nothing.
  EXPECT_EQ(Render("<form action=\"x>y\" method=post>\n<FORM\nACTION=a>\n</FORM><FORMAT>\n"),
            "<form action=\"x>y\" method=post><INPUT TYPE=\"hidden\" NAME=\"formtoken\" VALUE=\"77-abc\">\r\n"
            "<FORM\r\nACTION=a><INPUT TYPE=\"hidden\" NAME=\"formtoken\" VALUE=\"77-abc\">\r\n"
            "</FORM><FORMAT>\r\n");
}

TEST(MarkTableTest, MarksAreUniqueAndFieldsExist) {
  std::set<std::string_view> seen;
  for (const MarkEntry& m : MarkTable()) {
    // insert reports false for a text already present. As the first match in table order decides,
    // a duplicate further down could never be reached.
    EXPECT_TRUE(seen.insert(m.text).second) << m.text;
    EXPECT_TRUE(m.text.rfind("<!--", 0) == 0 || m.text.rfind("NAME=", 0) == 0) << m.text;
  }
  // The size is fixed on purpose: adding or removing a mark means changing this number too.
  EXPECT_EQ(seen.size(), 346u);
}

}  // namespace
}  // namespace orvel::usercgi
