#pragma once

// A sheet that edits one record over several pages: the record lives in a
// holder scoped to the sheet, and follow-up pages slide in on the sheet's own
// navigator instead of opening further sheets. A bottom sheet on the narrow
// layout, a 400-wide side sheet otherwise.
//
// Opening (a list page):
//
//   (void)showNestedSheet(this, container, profileId, proxyGroupProvider, group,
//       [](NestedSheet& sheet) { return new MyFirstPage(sheet); },
//       [](NestedSheet& sheet, QWidget* context) { return mySave(sheet, context); });
//
// Inside a page:
// - The holder: `sheet.scope()` is the sheet's own container; it overrides
//   the holder with the record and reaches everything else through the
//   container it was opened from. Read with `sheet.scope().read(holder)`,
//   watch with `sheet.scope().watch(page, holder, ...)`, change only with
//   `sheet.scope().holder(holder).update(...)`. A page built later finds the
//   same sheet with `NestedSheet::of(widget)`. The profile id is on the sheet
//   (`ProfileIdProvider::of(page)`).
// - Pushing: `sheet.push<QVariant>(page)` slides the page in (400 ms fade and
//   slide); a page that answers pops with a value, e.g.
//   `sheet.push<QString>(iconPage)` and, on the page,
//   `Navigator::of(this)->pop(QVariant(text))`. The future holds none when
//   the page goes any other way.
// - Closing: `safeNestedPop(page)` (and the sheet scaffold's close button)
//   closes the whole sheet at once, dropping unsaved edits without asking.
//
// Leaving by the back key, a tap beside a side sheet or a tap above a bottom
// sheet goes through the checks: an inner page pops first (a tap above a
// bottom sheet asks first); on the first page a record that differs from
// the one the sheet started with asks whether to save, and runs the save
// hook. A save hook that answers false (it shows its own message) keeps the
// sheet open where it was.

#include "pages/sheet.h"
#include "providers/container/state_container.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

#include <QFuture>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;

namespace tessarin {

class AnimationController;
class CommonPopScope;

struct NestedSheetStyle {
    static constexpr std::chrono::milliseconds transition{400};
    // The surface follows the top page's height.
    static constexpr std::chrono::milliseconds resize{300};
    static constexpr int sideWidth = 400;
    static constexpr double bottomRadius = 28;
};

// The fade and slide of a page inside a nested sheet: the shared page slide,
// an entering page fading in late (ease-in expo), a covered page fading out
// early (ease-out expo).
struct FadeAndSlideTransition {
    [[nodiscard]] static double enteringOpacity(double primary);
    [[nodiscard]] static double coveredOpacity(double secondary);
};

// A page route of a nested sheet.
class NestedSheetRoute final : public Route {
    Q_OBJECT
public:
    explicit NestedSheetRoute(QWidget* page);
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;
    void paintCovered(QPainter& painter, const QPixmap& page, const QRect& area,
                      const RouteMotion& motion) const override;
};

class NestedSheet final : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*(NestedSheet& sheet)>;
    // Stores the holder's record; false when it refused (after its message).
    using SaveHook = std::function<QFuture<bool>(NestedSheet& sheet, QWidget* context)>;
    struct Hooks {
        // Takes the holder's record as the origin.
        std::function<void()> markOrigin;
        // Whether the holder's record differs from the origin.
        std::function<bool()> changed;
        SaveHook save;
    };

    // The scope (made on the sheet, owned by it) is set before start().
    explicit NestedSheet(SheetType type, QWidget* parent = nullptr);
    ~NestedSheet() override;

    // Builds the first page; called once, after the scope is in place.
    void start(const PageBuilder& firstPage, Hooks hooks);

    [[nodiscard]] static NestedSheet* of(const QWidget* widget);
    [[nodiscard]] StateContainer& scope() const { return *scope_; }
    void setScope(StateContainer* scope) { scope_ = scope; }
    [[nodiscard]] SheetType type() const { return type_; }
    [[nodiscard]] Navigator* navigator() const { return navigator_; }
    [[nodiscard]] QWidget* surface() const { return surface_; }
    [[nodiscard]] CommonPopScope* popScope() const { return popScope_; }

    template <typename T>
    QFuture<std::optional<T>> push(QWidget* page) {
        return navigator_->push<T>(std::make_unique<NestedSheetRoute>(page));
    }

    // A back request of the sheet's route.
    QFuture<void> handlePop();
    // A tap on the free space above a bottom sheet.
    QFuture<void> handleClose();
    // Asks about unsaved changes, saves when asked to, then closes.
    QFuture<void> handleExit();
    // Pops the route that shows the sheet, at once.
    void closeSheet(std::optional<QVariant> result = std::nullopt);

    [[nodiscard]] QSize sizeHint() const override;
    // The surface's height as it is now and as it is heading.
    [[nodiscard]] int surfaceHeight() const;
    [[nodiscard]] int surfaceTarget() const { return static_cast<int>(toHeight_); }

signals:
    // The record is about to be compared with the origin before the sheet
    // closes: pages put what they still hold back into the holder now.
    void aboutToExit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct NestedSheetFlows;
    void placeSurface();
    void followTopPage();

    SheetType type_;
    StateContainer* scope_ = nullptr;
    Hooks hooks_;
    bool originMarked_ = false;
    CommonPopScope* popScope_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* surface_ = nullptr;
    Navigator* navigator_ = nullptr;
    AnimationController* resize_ = nullptr;
    double fromHeight_ = 0;
    double toHeight_ = 0;
    QPointer<QWidget> watchedPage_;
};

// Opens a nested sheet through showSheet, under `profileId`, with `holder`
// overridden by `record` in a scope that lives and dies with the sheet.
template <typename E>
QFuture<std::optional<QVariant>> showNestedSheet(QWidget* context, StateContainer& container, std::int64_t profileId,
                                                const E& holder, typename E::Value record,
                                                NestedSheet::PageBuilder firstPage, NestedSheet::SaveHook save) {
    const SheetType type = showSheetType();
    SheetProps props;
    props.maxWidth = NestedSheetStyle::sideWidth;
    props.isScrollControlled = true;
    props.backgroundColor = QColor(Qt::transparent);
    return showSheet(
        context,
        [&](QWidget*) -> QWidget* {
            auto* sheet = new NestedSheet(type);
            ProfileIdProvider::place(sheet, profileId);
            auto* scope = new StateContainer(container, {holder.overrideWithValue(record)}, sheet);
            sheet->setScope(scope);
            // The sheet holds its record for its whole life.
            scope->listen(sheet, holder, [](const auto&, const auto&) {});
            auto origin = std::make_shared<std::optional<typename E::Value>>();
            NestedSheet::Hooks hooks;
            hooks.markOrigin = [scope, holder, origin] { *origin = scope->read(holder); };
            hooks.changed = [scope, holder, origin] { return *origin && scope->read(holder) != **origin; };
            hooks.save = std::move(save);
            sheet->start(firstPage, std::move(hooks));
            return sheet;
        },
        props);
}

// The small marker at the end of a row whose record names what the profile
// does not offer: an info icon in the error colour; pressing it shows the
// message.
class InfoMessageButton final : public QWidget {
    Q_OBJECT
public:
    explicit InfoMessageButton(QString message, QWidget* parent = nullptr);
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QAbstractButton* button() const { return button_; }

private:
    QString message_;
    QAbstractButton* button_;
};

// The scrolling column of a sheet page. It never asks for more width than
// the sheet has: long labels in some languages are cut instead of pushing
// the rows out of view.
class SheetColumn final : public QWidget {
public:
    using QWidget::QWidget;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
};

}  // namespace tessarin
