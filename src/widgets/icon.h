#pragma once

// Group icons given as text: empty, an inline Base64 image, or an image URL
// shown through the disk cache.

#include "common/image_cache.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSvgRenderer;

namespace tessarin {

// What the icon components use from outside: the process-wide cache of
// downloaded images and the icon history's "record unless recorded".
// Start-up installs them; without a cache, URLs show the fallback.
struct IconServices {
    ImageCache* cache = nullptr;
    std::function<QFuture<void>(const std::string& url)> recordIcon;
};
void setIconServices(IconServices services);
[[nodiscard]] const IconServices& iconServices();

struct IconStyle {
    int size = 24;  // the ambient icon size
};

// The image placeholder glyph, drawn to fill the widget.
class PlaceholderIcon final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderIcon(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {kStyle.size, kStyle.size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr IconStyle kStyle{};
};

using WidgetBuilder = std::function<QWidget*()>;

// An image file drawn to fit the widget: as SVG, or decoded as a bitmap of
// any format the image reader knows. When it cannot be decoded, the error
// builder's widget (when given) takes its place.
class CommonImage final : public QWidget {
    Q_OBJECT
public:
    CommonImage(const QString& file, bool isSvg, WidgetBuilder errorBuilder = {}, QWidget* parent = nullptr);
    ~CommonImage() override;

    [[nodiscard]] bool failed() const { return !renderer_ && image_.isNull(); }
    [[nodiscard]] bool isSvg() const { return renderer_ != nullptr; }
    [[nodiscard]] QSize sizeHint() const override { return {kStyle.size, kStyle.size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr IconStyle kStyle{};
    std::unique_ptr<QSvgRenderer> renderer_;
    QImage image_;
    QWidget* error_ = nullptr;
};

// An image from a URL through the disk cache: the fallback while there is
// no file or when the file cannot be drawn. The first download of a URL is
// logged and recorded in the icon history. A new URL cancels the previous
// stream, so a late file for an old URL is never shown.
class ImageCacheWidget final : public QWidget {
    Q_OBJECT
public:
    ImageCacheWidget(QString url, WidgetBuilder fallback, QWidget* parent = nullptr);
    ~ImageCacheWidget() override;

    void setUrl(const QString& url);
    [[nodiscard]] const QString& url() const { return url_; }
    [[nodiscard]] const std::optional<CachedFile>& shownFile() const { return file_; }
    // The widget shown now: the fallback's, or a CommonImage.
    [[nodiscard]] QWidget* current() const { return current_; }
    [[nodiscard]] QSize sizeHint() const override { return {kStyle.size, kStyle.size}; }

signals:
    void fileChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void cancelStream();
    void setFile(std::optional<CachedFile> file);
    void show(QWidget* widget);

    static constexpr IconStyle kStyle{};
    QString url_;
    WidgetBuilder fallback_;
    std::optional<CachedFile> file_;
    QPointer<FileStream> stream_;
    QWidget* current_ = nullptr;
};

// A group icon from its text: the placeholder when empty; an inline image
// when the text carries valid Base64 after "base64,"; otherwise the image
// at that URL.
class CommonTargetIcon final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { placeholder, inlineImage, url };

    explicit CommonTargetIcon(QString src = {}, QWidget* parent = nullptr);

    void setSrc(const QString& src);
    [[nodiscard]] const QString& src() const { return src_; }
    [[nodiscard]] Kind kind() const { return kind_; }
    // The decoded inline image; null unless kind() is inlineImage.
    [[nodiscard]] const QImage& inlineImage() const { return image_; }
    [[nodiscard]] ImageCacheWidget* cacheWidget() const { return cacheWidget_; }
    [[nodiscard]] QSize sizeHint() const override { return {kStyle.size, kStyle.size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showChild(QWidget* child);

    static constexpr IconStyle kStyle{};
    QString src_;
    Kind kind_ = Kind::placeholder;
    QImage image_;
    QWidget* child_ = nullptr;
    ImageCacheWidget* cacheWidget_ = nullptr;
};

}  // namespace tessarin
