#include "control/http_download.h"

#include "control/control_strings.h"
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
    options.progress = [&progress, max_body](std::size_t bytes) {
      progress->Update(static_cast<int>(bytes * 100 / (max_body == 0 ? 1 : max_body)), {});
    };
  }
  platform::HttpAnswer answer = platform::HttpGet(url, options);
  if (!answer.transferred) return fail(kDownloadFailed, t.Format(kHttpError, {answer.error}));
  if (answer.status == 401) return fail(kDownloadRefused, std::string(t(kHttpAccessDenied)));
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
    answer = platform::HttpGet(answer.location, options);
    if (!answer.transferred) return fail(kDownloadFailed, t.Format(kHttpError, {answer.error}));
  }
  if (!Success(answer.status)) {
    return fail(kDownloadFailed, t.Format(kHttpStatusCode, {std::to_string(answer.status)}));
  }
  if (progress) progress->Update(100, {});
  download.result = kDownloadOk;
  download.body = std::move(answer.body);
  return download;
}

}  // namespace orvel::control
