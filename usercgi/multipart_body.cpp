#include "usercgi/multipart_body.h"

#include <string>

#include "platform/text/decimal_text.h"
#include "usercgi/form_field.h"

namespace orvel::usercgi {
namespace {

constexpr std::size_t kMaxBoundary = 255;
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::size_t kBoundaryLead = 4;  // CR LF and "--" before a boundary

// The slot a file part fills: the number at the ninth character of its
// piece ("userfile0=..."), 0 when no digit stands there.
int SlotNumber(std::string_view piece) {
  if (piece.size() <= 8 || piece[8] < '0' || piece[8] > '9') return 0;
  return platform::LeadingInt(piece.substr(8));
}

std::string LastComponent(std::string_view name) {
  const std::size_t sep = name.find_last_of("\\/");
  if (sep != std::string_view::npos) name = name.substr(sep + 1);
  return std::string(name.substr(0, kMaxFileName));
}

// The end of a part's data before the boundary found at `boundary_at`.
std::size_t DataEnd(std::size_t begin, std::size_t boundary_at) {
  return boundary_at >= begin + kBoundaryLead ? boundary_at - kBoundaryLead : begin;
}

}  // namespace

std::string BoundaryOf(std::string_view content_type) {
  constexpr std::string_view kKey = "boundary=";
  const std::size_t at = content_type.find(kKey);
  if (at == std::string_view::npos) return {};
  std::string_view rest = content_type.substr(at + kKey.size());
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  return std::string(rest.substr(0, kMaxBoundary));
}

void ParseMultipartBody(Request& request) {
  const std::string_view body = request.raw;
  const std::string_view boundary = request.boundary;
  if (boundary.empty()) return;
  std::size_t pos = 0;
  while (true) {
    const std::size_t disposition = body.find("Content-Disposition", pos);
    if (disposition == std::string_view::npos) return;
    const std::size_t name_at = body.find("name=", disposition);
    if (name_at == std::string_view::npos) return;
    const std::size_t name_begin = name_at + 6;  // after name="
    if (name_begin > body.size()) return;
    const std::size_t name_end = body.find('"', name_begin);
    if (name_end == std::string_view::npos) return;
    const std::string_view name = body.substr(name_begin, name_end - name_begin);
    const std::size_t header_end = body.find(kHeaderEnd, name_end);
    if (header_end == std::string_view::npos) return;
    const std::size_t data_begin = header_end + kHeaderEnd.size();

    if (name_end + 1 < body.size() && body[name_end + 1] == ';') {
      // A file part: its header goes on with the file name.
      const std::size_t q1 = body.find('"', name_end + 1);
      if (q1 == std::string_view::npos || q1 > header_end) return;
      const std::size_t q2 = body.find('"', q1 + 1);
      if (q2 == std::string_view::npos || q2 > header_end) return;
      const std::size_t boundary_at = body.find(boundary, data_begin);
      if (boundary_at == std::string_view::npos) return;  // cut off: not stored
      const std::string_view file_name = body.substr(q1 + 1, q2 - q1 - 1);
      const std::string piece = std::string(name) + "=" + std::string(file_name);
      if (SlotNumber(piece) == 0) {
        const std::size_t data_end = DataEnd(data_begin, boundary_at);
        if (data_end > data_begin) {
          request.upload.data_begin = data_begin;
          request.upload.data_end = data_end;
          request.upload.file_name = LastComponent(file_name);
        } else {
          request.upload = {};
        }
      }
      SetFormValue(request, name, file_name);
      pos = boundary_at;
      continue;
    }

    // A plain field: its value runs to the next boundary, or to the first
    // line end when none follows.
    const std::size_t boundary_at = body.find(boundary, data_begin);
    std::size_t value_end;
    if (boundary_at != std::string_view::npos) {
      value_end = DataEnd(data_begin, boundary_at);
    } else {
      value_end = body.find_first_of("\r\n", data_begin);
      if (value_end == std::string_view::npos) value_end = body.size();
    }
    SetFormValue(request, name, body.substr(data_begin, value_end - data_begin));
    if (boundary_at == std::string_view::npos) return;
    pos = boundary_at;
  }
}

}  // namespace orvel::usercgi
