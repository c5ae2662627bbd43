#pragma once

// Reads the QR codes of an image file.

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

// The image could not be opened or decoded as an image.
class QrReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of every QR code found in the image, first code first; empty when
// it holds none. Other barcode kinds are ignored. Throws QrReadError when
// the file is not a readable image.
[[nodiscard]] std::vector<std::string> readQrCodes(const QString& imagePath);

}  // namespace tessarin
