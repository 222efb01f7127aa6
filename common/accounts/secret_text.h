// Secrets in memory (passwords, AUTH answers, digests, tokens): compared in
// a time that does not tell how much of them matched, and overwritten once
// they are no longer needed, so that neither a timing nor a later memory
// read gives them away.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

// True when both texts are equal. The time taken depends on their lengths
// only, never on where they first differ.
bool SecretEqual(std::string_view a, std::string_view b);

// Overwrites the text's bytes (a write the compiler may not drop) and
// empties it.
void WipeSecret(std::string& secret);

// Wipes the named texts when the scope ends, on every path out of it.
class SecretWipe {
 public:
  template <typename... Texts>
  explicit SecretWipe(Texts&... texts) : texts_{&texts...} {}
  SecretWipe(const SecretWipe&) = delete;
  SecretWipe& operator=(const SecretWipe&) = delete;
  ~SecretWipe() {
    for (std::string* text : texts_) WipeSecret(*text);
  }

 private:
  std::vector<std::string*> texts_;
};

}  // namespace orvel::common
