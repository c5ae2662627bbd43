/*
 * Fetches a picture through a cache stream, decodes it on a pool thread and brings the outcome
 * back to the caller's context. The stream may report a file more than once before it is done, so
 * a small shared record tells whether a decode runs or has succeeded and whether more can come;
 * together they settle which event gives the answer. The widget waits hidden for that answer, then
 * paints the picture cropped to a rounded box.
 */
#include "accel/views/kit/remote_image.h"

#include "accel/config/app_config.h"
#include "accel/views/kit/when_finished.h"
#include "common/image_cache.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace tessarin {
namespace {

QImage decodeRemoteImage(const QString& path) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so width and height below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

}  // namespace

void loadRemoteImage(ImageCache* cache, const QString& url, QObject* context,
                     std::function<void(std::optional<QImage>)> done) {
    // Every copy of give shares this one function, so emptying it through one copy silences the
    // others.
    const auto finish = std::make_shared<std::function<void(std::optional<QImage>)>>(std::move(done));
    const auto give = [finish](std::optional<QImage> image) {
        if (!*finish) return;
        // Moved out before the call, so a callback that leads back here finds nothing left to run.
        auto callback = std::move(*finish);
        *finish = nullptr;
        callback(std::move(image));
    };
    // These early ends call back before loadRemoteImage returns; a caller must be ready for that.
    if (!cache || !context || !isAllowedRemoteUrl(url.toStdString())) {
        give(std::nullopt);
        return;
    }
    // Process-wide; a picture whose decoded size passes it is refused.
    QImageReader::setAllocationLimit(RemoteImageStyle::allocationLimitMb);
    QPointer<FileStream> stream = cache->getFileStreamV2(url);
    if (!stream) {
        give(std::nullopt);
        return;
    }
    struct Progress {
        bool decoding = false;
        bool streamDone = false;
    };
    const auto progress = std::make_shared<Progress>();
    FileStream* raw = stream.data();
    QObject::connect(context, &QObject::destroyed, raw, [stream] {
        if (stream) stream->cancel();
    });
    QObject::connect(raw, &FileStream::file, context, [context, progress, give](const CachedFile& file) {
        // The first copy that decodes wins; a fresher one later is ignored.
        if (progress->decoding) return;
        // Stays true after a success, which shuts out later files and the done handler; only a
        // failed decode resets it, so that the next copy gets its try.
        progress->decoding = true;
        QPointer<QObject> guard(context);
        whenFinished(QtConcurrent::run(QThreadPool::globalInstance(), decodeRemoteImage, file.path), context,
                     [guard, progress, give](const QFuture<QImage>& decoded) {
                if (!guard) return;
                // A future without a result counts as a failed decode.
                const QImage image = decoded.resultCount() > 0 ? decoded.result() : QImage();
                if (!image.isNull()) {
                    give(image);
                    return;
                }
                progress->decoding = false;
                // The stream ended while this decode ran and left the answer to it; without this
                // line the caller would never hear of the failure.
                if (progress->streamDone) give(std::nullopt);
            });
    });
    QObject::connect(raw, &FileStream::done, context, [progress, give] {
        progress->streamDone = true;
        // Nothing came, or what came did not decodeRemoteImage.
        if (!progress->decoding) give(std::nullopt);
    });
}

RemoteImage::RemoteImage(ImageCache* cache, const QString& url, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    hide();
    loadRemoteImage(cache, url, this, [this](std::optional<QImage> image) {
        if (!image) {
            // A refused address gets here while the constructor still runs, before anyone can
            // connect to failed(), so the flag keeps the outcome.
            failed_ = true;
            emit failed();
            return;
        }
        image_ = std::move(*image);
        updateGeometry();
        show();
        emit loaded();
    });
}

int RemoteImage::heightForWidth(int width) const {
    if (image_.isNull() || image_.width() <= 0) return 0;
    // An 800 by 400 picture asks 200 at width 400; at width 600 it would ask 300 and is held to
    // 240.
    return std::min(RemoteImageStyle::maxHeight, int(double(width) * image_.height() / image_.width()));
}

QSize RemoteImage::sizeHint() const {
    if (image_.isNull()) return {0, 0};
    const int width = std::min(image_.width(), 400);
    return {width, heightForWidth(width)};
}

void RemoteImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), RemoteImageStyle::radius, RemoteImageStyle::radius);
    painter.setClipPath(clip);
    // Cover: scale to fill the box, cut the overflow evenly.
    const QSizeF box = size();
    // The larger ratio wins, so no side is left bare: 800 by 400 in a box of 600 by 240 gives
    // max(0.75, 0.6), is drawn 600 by 300 and starts at y -30.
    const double scale = std::max(box.width() / image_.width(), box.height() / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, image_);
}

}  // namespace tessarin
