#pragma once

#include "common/color_scheme.h"
#include "widgets/star_path.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QStackedLayout;
class QSvgRenderer;
class QVBoxLayout;

namespace tessarin {

// The picture texts that follow the theme, in the order they are replaced.
// Each is replaced by the theme's colour written "#rrggbb" in lower case;
// other spellings (a lower-case "#e8def8") stay as they are.
[[nodiscard]] QByteArray recolourSvg(QByteArray svg, const ColorScheme& colors);

struct ThemeAwareSvgStyle {
    int loadingSide = 200;  // the space kept while the picture is read
    int errorIconSize = 48;
};

// An SVG asset drawn at its own size in the colours of the current theme.
// While the file is read it keeps an empty 200 x 200 box; when it cannot be
// read or drawn it shows the error icon.
class ThemeAwareSvg final : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    explicit ThemeAwareSvg(QString asset, QWidget* parent = nullptr);
    ~ThemeAwareSvg() override;

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const QString& asset() const { return asset_; }
    // The SVG text drawn now (after the colours were replaced).
    [[nodiscard]] const QByteArray& drawnText() const { return drawn_; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setText(std::optional<QByteArray> text);
    void rebuild();

    static constexpr ThemeAwareSvgStyle kStyle{};
    QString asset_;
    State state_ = State::loading;
    QByteArray text_;
    QByteArray drawn_;
    std::unique_ptr<QSvgRenderer> renderer_;
};

// The seven pictures of the empty states.
enum class EmptyIllustrationKind { connection, data, log, profile, proxy, rule, script };

// What an illustration is made of: its picture, the plate's colour role and
// the plate's star.
struct EmptyIllustrationSpec {
    const char* asset;
    bool primaryPlate;  // primary container; else secondary container
    StarShape star;
};
[[nodiscard]] const EmptyIllustrationSpec& emptyIllustrationSpec(EmptyIllustrationKind kind);

// The plate's star as drawn: an illustration's inner radius ratio is a
// fraction of the distance to the straight edge between two points, so 1.0
// puts the valleys on that edge and gives a regular polygon (three points:
// a triangle); roundedStarPath takes a fraction of the outer radius.
[[nodiscard]] StarShape plateStar(StarShape star);

// A star-shaped plate in a theme colour, sized by the picture it holds.
// No plate is drawn behind the error icon.
class EmptyIllustration final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyIllustration(EmptyIllustrationKind kind, QWidget* parent = nullptr);
    // Another picture on the same plate (a missing file, in tests).
    EmptyIllustration(EmptyIllustrationKind kind, const QString& asset, QWidget* parent = nullptr);

    [[nodiscard]] EmptyIllustrationKind kind() const { return kind_; }
    [[nodiscard]] ThemeAwareSvg* picture() const { return picture_; }
    [[nodiscard]] QColor plateColor() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    EmptyIllustrationKind kind_;
    ThemeAwareSvg* picture_;
};

[[nodiscard]] EmptyIllustration* connectionEmptyIllustration();
[[nodiscard]] EmptyIllustration* dataEmptyIllustration();
[[nodiscard]] EmptyIllustration* logEmptyIllustration();
[[nodiscard]] EmptyIllustration* profileEmptyIllustration();
[[nodiscard]] EmptyIllustration* proxyEmptyIllustration();
[[nodiscard]] EmptyIllustration* ruleEmptyIllustration();
[[nodiscard]] EmptyIllustration* scriptEmptyIllustration();

struct NullStatusStyle {
    int gap = 16;
    // Free space above : below the run.
    int spaceAbove = 3;
    int spaceBelow = 5;
};

// What a list or page shows when it has nothing to show: the illustration
// above a short label, centred, with the free height split 3 : 5. When the
// area is too low for both, the label moves beside the illustration.
class NullStatus final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the illustration.
    NullStatus(QString label, QWidget* illustration, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* illustration() const { return illustration_; }
    [[nodiscard]] QWidget* labelWidget() const { return label_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();

    static constexpr NullStatusStyle kStyle{};
    QWidget* illustration_;
    QWidget* label_;
};

// A page body that shows its empty state while it has no rows, else the
// rows in a vertical scroll.
class EmptyOrScrollList final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the empty state.
    explicit EmptyOrScrollList(NullStatus* empty, QWidget* parent = nullptr);

    // The column the rows go in; its margins and spacing are the page's.
    [[nodiscard]] QVBoxLayout* rows() const { return rows_; }
    void showEmpty(bool empty);
    // The empty state while it is shown, else none.
    [[nodiscard]] NullStatus* shownEmptyState() const;

private:
    QStackedLayout* stack_;
    NullStatus* empty_;
    QVBoxLayout* rows_;
};

}  // namespace tessarin
