/*
 * Checks how a CGI request becomes a Request: which source supplies the fields, when the caller
 * still owes the page header, and where lengths are cut. Small builders assemble an environment
 * and a body, Read passes them through ReadRequest with a simulated source, and the tests compare
 * the filled Request and the returned RequestResult with expected values. The second half does the
 * same for multipart bodies, where an uploaded file is kept as a range of offsets into the raw
 * body. The tests share the boundary constant but no changing state, so they can run in any order.
 */
#include "usercgi/request_input.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/multipart_body.h"

namespace orvel::usercgi {
namespace {

using test::Env;

// ReadRequest fills one object and returns another; the pair keeps both, so a test can look at the
// fields and the outcome of the same call.
struct ReadRun {
  Request request;
  RequestResult result;
};

// An empty args list stands for a request without command-line arguments. Body and arguments are
// moved into the source, so callers may pass temporaries.
ReadRun Read(const Env& env, std::string body = {}, std::vector<std::string> args = {}) {
  ReadRun run;
  run.result = ReadRequest(run.request, test::SourceOf(env, std::move(body), std::move(args)));
  return run;
}

// The length is announced independently of any body, so a case can promise more or fewer bytes
// than it sends.
Env Post(std::string type, std::size_t length) {
  Env env = {{"REQUEST_METHOD", "POST"},
             {"GATEWAY_INTERFACE", "CGI/1.1"},
             {"CONTENT_LENGTH", std::to_string(length)}};
  // An empty type leaves CONTENT_TYPE unset instead of setting it to an empty string; the POST
  // case without a type depends on that.
  if (!type.empty()) env["CONTENT_TYPE"] = type;
  return env;
}

// Each row names its source of fields through the environment. The two length rows work on the
// announced size: with 100 announced and 6 sent, "mode=O" is still parsed; with 6 announced,
// "mode=OX" loses its last byte and gives "O".
TEST(ReadRequestTest, MethodsQueriesAndHeaders) {
  struct Case {
    const char* what;
    Env env;
    std::string body;
    const char* mode;
    bool post;
    bool header_due;
  } const cases[] = {
      {"GET with an empty query is OS",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}},
       "",
       "OS",
       false,
       true},
      {"GET mode=A", {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "mode=A"}}, "", "A", false, true},
      {"GET without a query reads nothing", {{"REQUEST_METHOD", "GET"}}, "", "", false, true},
      {"form POST", Post("application/x-www-form-urlencoded", 6), "mode=O", "O", true, true},
      {"a type with parameters gives no fields",
       Post("application/x-www-form-urlencoded; charset=Shift_JIS", 6), "mode=O", "", true, true},
      {"POST without a type: nothing, no header", Post("", 6), "mode=O", "", true, false},
      {"a shorter body yields what came", Post("application/x-www-form-urlencoded", 100), "mode=O", "O", true,
       true},
      {"a longer body is cut at its length", Post("application/x-www-form-urlencoded", 6), "mode=OX", "O",
       true, true},
      {"UF sends its own header",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mode=UF"}},
       "",
       "UF",
       false,
       false},
      {"UFEXPRT too",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mode=UFEXPRT"}},
       "",
       "UFEXPRT",
       false,
       false},
      {"uf in lower case does not",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "mode=uf"}},
       "",
       "uf",
       false,
       true},
      {"another method reads nothing",
       {{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", "mode=A"}},
       "",
       "",
       false,
       true},
  };
  // A failed check prints the row's description, since the line number is the same for each row.
  for (const Case& c : cases) {
    const ReadRun run = Read(c.env, c.body);
    EXPECT_EQ(run.request.text(Field::mode), c.mode) << c.what;
    EXPECT_EQ(run.request.post, c.post) << c.what;
    EXPECT_EQ(run.result.header_due, c.header_due) << c.what;
    // No row passes arguments, so none may be taken for a command line, not even the rows that
    // yield no fields.
    EXPECT_FALSE(run.request.command_line) << c.what;
  }
}

TEST(ReadRequestTest, CommandLineOnlyOutsideAWebServer) {
  // Neither GATEWAY_INTERFACE nor REQUEST_METHOD is set here, so the arguments are read as fields.
  // The given PATH_INFO "/users/" is replaced by the administrator's set, and the request counts
  // as a post although no method was given.
  const ReadRun cli = Read({{"PATH_INFO", "/users/"}}, "", {"mode=QL", "domname=dom.example"});
  EXPECT_TRUE(cli.request.command_line);
  EXPECT_TRUE(cli.request.post);
  EXPECT_EQ(cli.request.env.path_info, "/admman/");
  EXPECT_EQ(cli.request.text(Field::mode), "QL");
  EXPECT_EQ(cli.request.text(Field::domname), "dom.example");
  EXPECT_FALSE(cli.result.header_due);

  // A web server that hands a query without "=" over as arguments: still a
  // web request, with the users' set and no POST from the arguments.
  const Env web[] = {
      {{"GATEWAY_INTERFACE", "CGI/1.1"},
       {"REQUEST_METHOD", "POST"},
       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
       {"CONTENT_LENGTH", "8"}},
      {{"GATEWAY_INTERFACE", "CGI/1.1"}},
      {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "x"}},
  };
  // Either of the two web server variables is enough to rule out the command line: the second
  // environment has just the gateway, the third just the method. The body is 8 bytes long, which
  // matches the length the first one announces.
  for (const Env& env : web) {
    const ReadRun run = Read(env, "mode=US0", {"x"});
    EXPECT_FALSE(run.request.command_line);
    EXPECT_NE(run.request.env.path_info, "/admman/");
  }
}

// Overlong values are shortened, not refused: 100 characters of server name become 79, and 300 of
// referer become 255. Short values pass unchanged.
TEST(ReadRequestTest, EnvironmentValuesAreCut) {
  const ReadRun run = Read({{"REQUEST_METHOD", "GET"},
                            {"SERVER_NAME", std::string(100, 'h')},
                            {"PATH_INFO", "/admman/"},
                            {"REMOTE_USER", "boss"},
                            {"HTTP_REFERER", std::string(300, 'r')}});
  EXPECT_EQ(run.request.env.server_name.size(), 79u);
  EXPECT_EQ(run.request.env.http_referer.size(), 255u);
  EXPECT_EQ(run.request.env.path_info, "/admman/");
  EXPECT_EQ(run.request.env.remote_user, "boss");
}

// The source is built by hand instead of through SourceOf, because the test must see whether the
// read callback is called at all.
TEST(ReadRequestTest, AnOverlongBodyIsNotRead) {
  bool read_called = false;
  RequestSource source;
  const Env env = Post("application/x-www-form-urlencoded", kMaxRequestBody + 1);
  // The environment is captured by copy, so the callback owns its map. A missing variable gives
  // nullopt, which is distinct from one that is set but empty.
  source.getenv = [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Records the call and delivers nothing. The announced length alone, one byte above the limit,
  // must decide the refusal before this runs.
  source.read = [&](char*, std::size_t) {
    read_called = true;
    return std::size_t{0};
  };
  Request r;
  const RequestResult result = ReadRequest(r, source);
  EXPECT_TRUE(result.body_too_large);
  EXPECT_FALSE(read_called);
  EXPECT_EQ(r.text(Field::mode), "");
  // The flag must stay unset for an ordinary length and also for a length of zero, where there is
  // no body to read.
  EXPECT_FALSE(Read(Post("application/x-www-form-urlencoded", 8), "mode=US0").result.body_too_large);
  EXPECT_FALSE(Read(Post("application/x-www-form-urlencoded", 0), "").result.body_too_large);
}

// Multipart bodies ------------------------------------------------------

const std::string kBoundary = "----b0undary";

// One plain field, opened by its delimiter line. The CRLF after the value belongs to the next
// delimiter and not to the value. The closing delimiter is left to the caller, so that tests can
// omit it or cut it short.
std::string Part(const std::string& name, const std::string& value) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

// Unlike Part, this adds a file name and a content type of its own. The CRLF after the data is
// again no part of the data.
std::string FilePart(const std::string& name, const std::string& file, const std::string& data) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

// The announced length follows the body it is given, so a shortened body looks complete to the
// length check and its cut is noticed while parsing.
ReadRun ReadMultipart(const std::string& body) {
  return Read(Post("multipart/form-data; boundary=" + kBoundary, body.size()), body);
}

// The upload holds no bytes itself: data_begin and data_end, with the end exclusive, index into
// request.raw. The result is a copy of that range.
std::string UploadOf(const ReadRun& run) {
  return run.request.raw.substr(run.request.upload.data_begin,
                                run.request.upload.data_end - run.request.upload.data_begin);
}

TEST(MultipartTest, FieldsAndTheUploadedFile) {
  // The length is given explicitly because a string built from the bare literal would end at the
  // first NUL. The line starting with two dashes resembles a delimiter and must not end the file.
  const std::string data("line1\r\n\0\0binary\xff\r\n--not-the-boundary\r\nend", 40);
  const std::string body = Part("mode", "UFIMPRT") + Part("fullname", "a+b 100%") +
                           FilePart("userfile", "C:\\Users\\me\\users.txt", data) +
                           Part("group", "dom.example") + "--" + kBoundary + "--\r\n";
  const ReadRun run = ReadMultipart(body);
  EXPECT_EQ(run.request.boundary, kBoundary);
  EXPECT_EQ(run.request.text(Field::mode), "UFIMPRT");
  EXPECT_EQ(run.request.text(Field::fullname), "a+b 100%");  // taken as sent
  EXPECT_EQ(run.request.text(Field::group), "dom.example");
  EXPECT_EQ(run.request.upload.file_name, "users.txt");
  EXPECT_EQ(UploadOf(run), data);  // NUL bytes and all
}

TEST(MultipartTest, EmptyFilesOtherSlotsAndFilesHoldingPartHeaders) {
  struct Case {
    const char* what;
    std::string body;
    std::string upload;
    std::string file_name;
    std::string mode;
  } const cases[] = {
      {"an empty file leaves the slot empty",
       FilePart("userfile", "a.txt", "") + Part("mode", "X") + "--" + kBoundary + "--", "", "", "X"},
      {"slot 1 is not stored", FilePart("userfile1", "a.txt", "data") + "--" + kBoundary + "--", "", "", ""},
      {"a file's data are not parsed for parts",
       FilePart("userfile", "a/b.txt", "Content-Disposition: form-data; name=\"mode\"\r\n\r\nUS0\r\n") +
           "--" + kBoundary + "--",
       "Content-Disposition: form-data; name=\"mode\"\r\n\r\nUS0\r\n", "b.txt", ""},
      {"a plain value without a following boundary ends at its line end",
       Part("mode", "O") + "--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\nkim\r\nrest",
       "", "", "O"},
  };
  for (const Case& c : cases) {
    const ReadRun run = ReadMultipart(c.body);
    // An empty upload is compared as an empty string without using its offsets.
    EXPECT_EQ(run.request.upload.empty() ? "" : UploadOf(run), c.upload) << c.what;
    EXPECT_EQ(run.request.upload.file_name, c.file_name) << c.what;
    EXPECT_EQ(run.request.text(Field::mode), c.mode) << c.what;
  }
  // The table has no column for the id field, so its last body is read once more to check that
  // "kim" ends at its CRLF and "rest" is left out.
  const ReadRun last = ReadMultipart(Part("mode", "O") + "--" + kBoundary +
                                     "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\nkim\r\nrest");
  EXPECT_EQ(last.request.text(Field::id), "kim");
}

TEST(MultipartTest, CutBodiesStopAtThePartThatWasCut) {
  // The 16 bytes are 7 + 1 + 4 + 1 + 3, both NULs included.
  const std::string data = std::string("payload\0with\0nul", 16);
  const std::string whole = Part("mode", "UFIMPRT") + FilePart("userfile", "u.txt", data) +
                            Part("group", "dom.example") + "--" + kBoundary + "--\r\n";
  // Every cut: no read outside the body, the fields before the cut stand,
  // and an upload is only taken with its closing boundary.
  const std::size_t file_end = whole.find("--" + kBoundary, whole.find("u.txt"));
  // The upper bound is inclusive, so the whole body is tested as well as the empty one.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    const ReadRun run = ReadMultipart(whole.substr(0, cut));
    if (!run.request.upload.empty()) {
      // A stored upload proves that the cut lies at or behind the delimiter after the file, and
      // its data must then be complete.
      EXPECT_GE(cut, file_end) << cut;
      EXPECT_EQ(UploadOf(run), data) << cut;
    } else {
      // Once the two dashes and all 12 boundary characters are present, the upload must have been
      // taken. For cuts inside that delimiter either outcome is accepted.
      EXPECT_LT(cut, file_end + 2 + kBoundary.size()) << cut;
    }
    // The group field follows the file in the body, so seeing it means the file was stored before
    // it.
    if (!run.request.text(Field::group).empty()) {
      EXPECT_EQ(run.request.upload.file_name, "u.txt") << cut;
    }
  }
}

TEST(MultipartTest, BoundaryAndBrokenHeaders) {
  // The boundary ends at the line break, is limited to 255 characters, and is empty when the
  // parameter is missing.
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=abc\r\nx"), "abc");
  EXPECT_EQ(BoundaryOf("multipart/form-data; boundary=" + std::string(300, 'b')).size(), 255u);
  EXPECT_EQ(BoundaryOf("multipart/form-data"), "");
  const std::string broken[] = {
      "--" + kBoundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n",           // no name=
      "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"mode\r\n\r\nO",  // unterminated
      "Content-Disposition: form-data; name=",                                        // at the end
  };
  // A header with a missing, unterminated or truncated name must yield no mode field, even where a
  // value follows it.
  for (const std::string& body : broken) {
    const ReadRun run = ReadMultipart(body);
    EXPECT_EQ(run.request.text(Field::mode), "") << body;
  }
  // Without a boundary parameter nothing is parsed.
  const std::string body = Part("mode", "O");
  EXPECT_EQ(Read(Post("multipart/form-data", body.size()), body).request.text(Field::mode), "");
}

}  // namespace
}  // namespace orvel::usercgi
