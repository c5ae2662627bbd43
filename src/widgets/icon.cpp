#include "widgets/icon.h"

#include "common/error_sink.h"
#include "common/print.h"
#include "common/text_ops.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace tessarin {
namespace {

const QString kPlaceholderIcon = QStringLiteral("image");

IconServices& services() {
    static IconServices instance;
    return instance;
}

// The largest rectangle of the aspect of `size` centred in `area`.
QRectF fitted(QSizeF size, const QRectF& area) {
    if (size.isEmpty()) return area;
    size.scale(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// Bitmaps only: Qt's SVG image plugin would otherwise draw a picture that
// the text does not name as one.
QImage readBitmap(QImageReader& reader) {
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") return {};
    return reader.read();
}

// Adds the address to the icon history without waiting; a failure is logged
// and goes no further.
void record(const QString& url) {
    const auto& recordIcon = services().recordIcon;
    if (!recordIcon) return;
    constexpr std::string_view where = "icon history";
    try {
        // The handler runs inside Qt's catch, so the exception is current there.
        recordIcon(url.toStdString()).onFailed(QCoreApplication::instance(), [where] {
            ErrorSink::report(std::current_exception(), where);
        });
    } catch (...) {
        ErrorSink::report(std::current_exception(), where);
    }
}

}  // namespace

void setIconServices(IconServices replacement) {
    services() = std::move(replacement);
}

const IconServices& iconServices() {
    return services();
}

PlaceholderIcon::PlaceholderIcon(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlaceholderIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    MaterialIcons::paint(p, QRectF(rect()), kPlaceholderIcon, currentTheme().colors.onSurfaceVariant);
}

CommonImage::CommonImage(const QString& file, bool isSvg, WidgetBuilder errorBuilder, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (isSvg) {
        auto renderer = std::make_unique<QSvgRenderer>();
        if (renderer->load(file) && renderer->isValid()) renderer_ = std::move(renderer);
    } else {
        QImageReader reader(file);
        image_ = readBitmap(reader);
    }
    if (failed() && errorBuilder) {
        error_ = errorBuilder();
        error_->setParent(this);
        error_->setGeometry(rect());
    }
}

CommonImage::~CommonImage() = default;

void CommonImage::resizeEvent(QResizeEvent*) {
    if (error_) error_->setGeometry(rect());
}

void CommonImage::paintEvent(QPaintEvent*) {
    if (failed()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (renderer_) {
        renderer_->render(&p, fitted(renderer_->defaultSize(), QRectF(rect())));
    } else {
        p.drawImage(fitted(image_.size(), QRectF(rect())), image_);
    }
}

ImageCacheWidget::ImageCacheWidget(QString url, WidgetBuilder fallback, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), fallback_(std::move(fallback)) {
    load();
}

ImageCacheWidget::~ImageCacheWidget() {
    cancelStream();
}

void ImageCacheWidget::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    load();
}

void ImageCacheWidget::cancelStream() {
    if (!stream_) return;
    stream_->disconnect(this);
    stream_->cancel();
    stream_ = nullptr;
}

void ImageCacheWidget::load() {
    setFile(std::nullopt);
    // Cancelled before the empty check too: an emptied address must not
    // show the old one's file when it arrives late.
    cancelStream();
    if (url_.isEmpty()) return;
    ImageCache* cache = services().cache;
    if (!cache) return;
    const QString url = url_;
    stream_ = cache->getFileStreamV2(url, [url] {
        CommonPrint::log("The icon has been recorded: " + url.toStdString());
        record(url);
    });
    connect(stream_, &FileStream::file, this, [this](const CachedFile& file) { setFile(file); });
}

void ImageCacheWidget::setFile(std::optional<CachedFile> file) {
    const bool had = file_.has_value();
    file_ = std::move(file);
    if (!file_) {
        // Already the fallback: nothing to swap.
        if (!had && current_) return;
        show(fallback_ ? fallback_() : new QWidget);
    } else {
        show(new CommonImage(file_->path, StringExtension::isSvg(url_.toStdString()), fallback_));
    }
    emit fileChanged();
}

void ImageCacheWidget::show(QWidget* widget) {
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    // The new one is in place before the old one goes, so no frame is blank.
    delete current_;
    current_ = widget;
}

void ImageCacheWidget::resizeEvent(QResizeEvent*) {
    if (current_) current_->setGeometry(rect());
}

CommonTargetIcon::CommonTargetIcon(QString src, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    src_ = QStringLiteral("\n");  // differs from any text, so the first set builds
    setSrc(src);
}

void CommonTargetIcon::setSrc(const QString& src) {
    if (src == src_) return;
    src_ = src;
    if (src.isEmpty()) {
        kind_ = Kind::placeholder;
        image_ = QImage();
        showChild(new PlaceholderIcon);
        return;
    }
    if (const auto bytes = StringExtension::getBase64(src.toStdString())) {
        // Decoded before anything is swapped, so the previous picture stays
        // on screen until the new one is ready.
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage decoded = readBitmap(reader);
        if (!decoded.isNull()) {
            kind_ = Kind::inlineImage;
            image_ = std::move(decoded);
            showChild(nullptr);
        } else {
            kind_ = Kind::placeholder;
            image_ = QImage();
            showChild(new PlaceholderIcon);
        }
        return;
    }
    kind_ = Kind::url;
    image_ = QImage();
    if (cacheWidget_) {
        cacheWidget_->setUrl(src);
        return;
    }
    auto* widget = new ImageCacheWidget(src, [] { return new PlaceholderIcon; });
    showChild(widget);
    cacheWidget_ = widget;
}

void CommonTargetIcon::showChild(QWidget* child) {
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        child->show();
    }
    delete child_;
    child_ = child;
    cacheWidget_ = nullptr;
    update();
}

void CommonTargetIcon::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

void CommonTargetIcon::paintEvent(QPaintEvent*) {
    if (kind_ != Kind::inlineImage) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitted(image_.size(), QRectF(rect())), image_);
}

}  // namespace tessarin
