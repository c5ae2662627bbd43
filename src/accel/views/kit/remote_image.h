#pragma once

// Remote pictures of the service views (notice images, pictures in
// tickets): fetched through the image cache (the application's own HTTP
// client: no panel login header, a size cap, https or loopback http only),
// decoded on a worker under an allocation limit. A failure of any kind
// leaves no trace: no error text, no placeholder, no space.
//
//   auto* picture = new RemoteImage(ports.images, notice.imgUrl);
//   column->addWidget(picture);   // takes room only once loaded

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessarin {

class ImageCache;

struct RemoteImageStyle {
    static constexpr int maxHeight = 240;
    static constexpr double radius = 12;
    // Decoding refuses pictures that would take more memory than this (MB).
    static constexpr int allocationLimitMb = 64;
};

// Loads one picture; `done` runs on the UI thread with the image, or none
// when the address is not allowed, the download failed or passed the
// cache's cap, or the bytes do not decode. Nothing runs once `context` is
// gone (the download is cancelled then).
void loadRemoteImage(ImageCache* cache, const QString& url, QObject* context,
                     std::function<void(std::optional<QImage>)> done);

// The picture, scaled to cover a box as wide as the widget and at most
// maxHeight high; hidden until it has loaded.
class RemoteImage final : public QWidget {
    Q_OBJECT
public:
    RemoteImage(ImageCache* cache, const QString& url, QWidget* parent = nullptr);

    [[nodiscard]] bool isLoaded() const { return !image_.isNull(); }
    [[nodiscard]] bool hasFailed() const { return failed_; }
    [[nodiscard]] const QImage& image() const { return image_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool failed_ = false;
};

}  // namespace tessarin
