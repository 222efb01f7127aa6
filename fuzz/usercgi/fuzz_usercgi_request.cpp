// Web requests: a form-encoded or multipart body (the first byte chooses)
// read into the request record. Every field keeps to its size, no
// single-line field holds a line end or NUL, and the upload lies inside
// the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "usercgi/request_input.h"

using namespace orvel::usercgi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool multipart = (data[0] & 1) != 0;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  RequestSource source;
  source.getenv = [&](const char* name) -> std::optional<std::string> {
    const std::string n(name);
    if (n == "REQUEST_METHOD") return std::string("POST");
    if (n == "GATEWAY_INTERFACE") return std::string("CGI/1.1");
    if (n == "CONTENT_LENGTH") return std::to_string(body.size());
    if (n == "CONTENT_TYPE") {
      return std::string(multipart ? "multipart/form-data; boundary=B" : "application/x-www-form-urlencoded");
    }
    return std::nullopt;
  };
  std::size_t offset = 0;
  source.read = [&](char* buffer, std::size_t n) {
    n = std::min(n, body.size() - offset);
    body.copy(buffer, n, offset);
    offset += n;
    return n;
  };
  Request request;
  ReadRequest(request, source);

  for (std::size_t i = 0; i < kFieldCount; ++i) {
    const Field f = static_cast<Field>(i);
    const FieldSpec& spec = SpecOf(f);
    const std::string& text = request.text(f);
    if (spec.kind != FieldKind::kTableData && spec.size > 0 && text.size() >= spec.size) __builtin_trap();
    if (text.find('\0') != std::string::npos) __builtin_trap();
    if (!IsMultiLineField(f) && text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  }
  const UploadSlot& up = request.upload;
  if (!up.empty() && (up.data_end > request.raw.size() || up.data_begin > up.data_end)) __builtin_trap();
  if (up.file_name.size() > 255 || up.file_name.find_first_of("/\\") != std::string::npos) __builtin_trap();
  return 0;
}
