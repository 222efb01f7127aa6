#pragma once

namespace orvel::platform {

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
int HexDigit(char c);

}  // namespace orvel::platform
