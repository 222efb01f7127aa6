/*
 * Runs one download as a sequence of at most three requests: the first, a repeat with credentials
 * after a 401, and one to a redirect's target. The same options object serves them all, so the
 * body limit, the progress callback and any credentials carry over unless cleared. Each failure
 * leaves through one helper that shows the message and empties the body.
 */
#include "control/http_download.h"

#include "control/control_strings.h"
#include "gui/credential_dialog.h"
#include "platform/http/http_get.h"

namespace orvel::control {
namespace {

constexpr const char* kUserAgent = "Orvel Mail Server Client";

bool Success(long status) { return status >= 200 && status <= 299; }

}  // namespace

Download GetHttpFile(const gui::Texts& t, gui::Ui& ui, const std::string& url, std::string_view progress_text,
                     std::size_t max_body) {
  Download download;
  const auto fail = [&](int result, const std::string& message) {
    ui.Message(message, gui::MessageIcon::kNone, {});
    download.result = result;
    download.body.clear();
    return download;
  };
  std::unique_ptr<gui::Progress> progress;
  if (!progress_text.empty()) progress = ui.StartProgress({}, progress_text, 100);

  if (platform::ClassifyUrl(url) != platform::UrlKind::kHttp) {
    return fail(kDownloadRefused, std::string(t(kHttpOnlyHttp)));
  }
  platform::HttpGetOptions options;
  options.user_agent = kUserAgent;
  options.max_body = max_body;
  if (progress) {
    // The percentage is measured against the size limit, not the file's length: 4 MiB under a 16
    // MiB limit shows 25. A limit of 0 is replaced by 1 to avoid dividing by zero. The callback
    // refers to the local progress pointer, which outlives the requests made here.
    options.progress = [&progress, max_body](std::size_t bytes) {
      progress->Update(static_cast<int>(bytes * 100 / (max_body == 0 ? 1 : max_body)), {});
    };
  }
  platform::HttpAnswer answer = platform::HttpGet(url, options);
  if (!answer.transferred) return fail(kDownloadFailed, t.Format(kHttpError, {answer.error}));
  // Tested before the redirect, so the dialog belongs to the first address alone. A repeated 401,
  // or one from the redirect's target, ends as an error status below.
  if (answer.status == 401) {
    // The server wants to know who asks: the user may give a name and a
    // password, and the request is sent once more with them.
    gui::CredentialDialog credentials(platform::ServerName(url), platform::AuthRealm(answer.authenticate));
    if (!ui.RunDialog(credentials)) return fail(kDownloadRefused, std::string(t(kHttpAccessDenied)));
    options.user = credentials.data.user;
    options.password = credentials.data.password;
    answer = platform::HttpGet(url, options);
    if (!answer.transferred) return fail(kDownloadFailed, t.Format(kHttpError, {answer.error}));
  }
  // Other 3xx answers are not followed and fail the success test below.
  if (answer.status == 301 || answer.status == 302 || answer.status == 303) {
    if (answer.location.empty()) return fail(kDownloadFailed, std::string(t(kHttpNoLocation)));
    const platform::UrlKind kind = platform::ClassifyUrl(answer.location);
    if (kind == platform::UrlKind::kUnparsable) {
      return fail(kDownloadFailed, std::string(t(kHttpRedirectUnparsed)));
    }
    if (kind != platform::UrlKind::kHttp) {
      return fail(kDownloadFailed, std::string(t(kHttpRedirectNotHttp)));
    }
    // One redirection only: a second one is an error status like any other.
    // The credentials go along only to the server they were given for.
    if (!platform::SameServer(url, answer.location)) {
      options.user.clear();
      options.password.clear();
    }
    answer = platform::HttpGet(answer.location, options);
    if (!answer.transferred) return fail(kDownloadFailed, t.Format(kHttpError, {answer.error}));
  }
  if (!Success(answer.status)) {
    return fail(kDownloadFailed, t.Format(kHttpStatusCode, {std::to_string(answer.status)}));
  }
  // A file smaller than the limit leaves the display short of the end, so it is completed here.
  if (progress) progress->Update(100, {});
  download.result = kDownloadOk;
  download.body = std::move(answer.body);
  return download;
}

}  // namespace orvel::control
