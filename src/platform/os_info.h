#pragma once

#include <string>

namespace tessarin {

// The operating system as diagnostics name it: "linux" here, "windows" there.
[[nodiscard]] std::string platformName();

// The major version of the running kernel (6 for 6.1.0-18-amd64); 0 when unknown.
[[nodiscard]] int kernelMajorVersion();

}  // namespace tessarin
