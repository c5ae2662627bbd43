// Decodes an image file to grayscale and hands its pixels to ZXing; the macro has to come before
// the ZXing header, where it makes text() return UTF-8 in a std::string.
#define ZX_USE_UTF8 1
#include "platform/qr_reader.h"

#include <QImage>
#include <QImageReader>

#include <ZXing/ReadBarcode.h>

namespace tessarin {

std::vector<std::string> readQrCodes(const QString& imagePath) {
    QImageReader reader(imagePath);
    // A picked file may be anything: refuse images too large to decode safely.
    reader.setAllocationLimit(256);
    QImage image = reader.read();
    if (image.isNull()) throw QrReadError("could not read the image: " + reader.errorString().toStdString());
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels, so image must outlive the scan. Rows are padded to four bytes:
    // a 5-pixel row takes 8, hence the explicit stride.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(image.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    std::vector<std::string> texts;
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) texts.push_back(result.text());
    }
    return texts;
}

}  // namespace tessarin
