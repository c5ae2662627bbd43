#pragma once

#include <string>

namespace tessarin::utils {

// Current time in microseconds followed by 8 letters a-z: ids of core
// requests and editor identities. Not a secret.
std::string id();
// A version-4 UUID text.
std::string uuidV4();
// 20 to 200 characters mixing ASCII letters and digits with CJK ideographs
// (UTF-8), for filling test log lists.
std::string generateRandomString();
// Letters a-z from the operating system's secure source, for names that
// others must not guess (temporary files).
std::string secureRandomLetters(int count);

}  // namespace tessarin::utils
