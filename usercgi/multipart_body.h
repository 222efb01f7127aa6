// The parts of a multipart/form-data body: plain fields go to the request
// fields like form-encoded pieces, the one uploaded file of slot 0 to the
// request's upload slot (offsets into the body, which is request.raw).
#pragma once

#include <string_view>

#include "usercgi/request.h"

namespace orvel::usercgi {

// The boundary parameter of a Content-Type: the text after "boundary=" up
// to the first CR or LF, at most 255 bytes (quotes are kept).
std::string BoundaryOf(std::string_view content_type);

// Parses request.raw as a multipart body with request.boundary. Every search
// stays inside the body, and NUL bytes in it are data like any other. A
// part that is cut off (a file whose data no boundary follows, a header
// without its end) ends the parsing there; what was read before stands.
// A file's data are never searched for parts of their own.
void ParseMultipartBody(Request& request);

}  // namespace orvel::usercgi
