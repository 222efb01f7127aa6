// Hexadecimal digits: one digit's value, and bytes written as lower-case
// digits (digests, salts).
#pragma once

#include <cstddef>
#include <string>

namespace orvel::platform {

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
int HexDigit(char c);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string LowerHex(const unsigned char* data, std::size_t size);
// Appends one byte's two lower-case digits.
void AppendLowerHex(std::string& out, unsigned char byte);

}  // namespace orvel::platform
