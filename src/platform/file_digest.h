#pragma once

#include <QString>

namespace tessarin {

// SHA-256 of a file's bytes in lowercase hex; empty when it cannot be read.
// Pins the core executable between the application and the helper service.
[[nodiscard]] QString sha256HexOfFile(const QString& path);

}  // namespace tessarin
