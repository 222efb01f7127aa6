// The panel's downloads (the version list, the filter lists): one GET with
// at most one redirect followed, every failure told in a message. Only a
// 2xx answer is a success, so the body of an error page never reaches a
// file. A server that answers 401 gets the credentials dialog once: OK
// sends the request again with the name and password typed (never to
// another server a redirect names), Cancel ends it as access denied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gui/string_table.h"
#include "gui/ui.h"

namespace orvel::control {

inline constexpr int kDownloadOk = 0;
inline constexpr int kDownloadRefused = 1;  // not an http:// address, access denied
inline constexpr int kDownloadFailed = 2;   // no answer, an error status, a bad redirect

struct Download {
  int result = kDownloadFailed;
  std::string body;  // only with kDownloadOk
};

// Fetches `url`. With a progress text a progress display runs meanwhile.
Download GetHttpFile(const gui::Texts& texts, gui::Ui& ui, const std::string& url,
                     std::string_view progress_text, std::size_t max_body);

}  // namespace orvel::control
