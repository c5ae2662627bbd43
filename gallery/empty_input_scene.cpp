// Empty states with every illustration, and the re-orderable list of the
// input pages with a selection and mid-drag.
#include "gallery_parts.h"
#include "scenes.h"

#include "l10n/l10n.h"
#include "widgets/icons.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <set>

namespace tessarin::gallery {
namespace {

void loadLanguage(const SceneContext& context) {
    const auto parts = context.language.split(QLatin1Char('_'));
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// The pictures are read on a worker; the picture waits for them.
void waitForPictures(QWidget* scene) {
    QElapsedTimer timer;
    timer.start();
    const auto pending = [scene] {
        for (auto* svg : scene->findChildren<ThemeAwareSvg*>())
            if (svg->state() == ThemeAwareSvg::State::loading) return true;
        return false;
    };
    while (pending() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QWidget* framed(QWidget* status, QSize size) {
    auto* box = new Page;
    box->setFixedSize(size);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(status);
    return box;
}

// A stand-in row for the pictures, until the shared list rows exist: a
// rounded surface-container row, square where it meets its neighbours,
// tinted when selected, with a check mark while selecting.
class DemoRow final : public QWidget {
public:
    DemoRow(QString title, QString subtitle, bool selecting, bool selected, ItemPosition position)
        : title_(std::move(title)), subtitle_(std::move(subtitle)), selecting_(selecting), selected_(selected),
          position_(position) {}
    [[nodiscard]] QSize sizeHint() const override { return {320, subtitle_.isEmpty() ? 56 : 72}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& colors = currentTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dragged = ProxyDecoratorProvider::of(this).value_or(false);
        const bool top = !dragged && (position_ == ItemPosition::start || position_ == ItemPosition::startAndEnd);
        const bool bottom = !dragged && (position_ == ItemPosition::end || position_ == ItemPosition::startAndEnd);
        const QRectF r = QRectF(rect()).adjusted(0, 1, 0, -1);
        const double big = 16, small = 4;
        QPainterPath path;
        path.addRoundedRect(r, small, small);
        if (top || bottom) {
            path = QPainterPath();
            const double tr = top ? big : small, br = bottom ? big : small;
            path.moveTo(r.left() + tr, r.top());
            path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
            path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * br, 2 * br, 2 * br), 270, -90);
            path.arcTo(QRectF(r.left(), r.top(), 2 * tr, 2 * tr), 180, -90);
            path.closeSubpath();
        }
        // The dragged copy stands out from the rows it passes over.
        const QColor fill = dragged ? colors.surfaceContainerHighest
                            : selected_ ? colors.secondaryContainer
                                        : colors.surfaceContainer;
        p.fillPath(path, fill);
        int left = SpacingTokens::l;
        if (selecting_) {
            const QRectF box(left, (height() - 20) / 2.0, 20, 20);
            MaterialIcons::paint(p, box, selected_ ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                                 selected_ ? colors.primary : colors.onSurfaceVariant);
            left += 20 + SpacingTokens::l;
        }
        const TextTheme& text = currentTheme().text;
        p.setPen(colors.onSurface);
        p.setFont(text.bodyLarge.font());
        const int titleTop = subtitle_.isEmpty() ? (height() - 24) / 2 : 12;
        p.drawText(QRect(left, titleTop, width() - left - SpacingTokens::l, 24), Qt::AlignVCenter, title_);
        if (!subtitle_.isEmpty()) {
            p.setPen(colors.onSurfaceVariant);
            p.setFont(text.bodyMedium.font());
            p.drawText(QRect(left, titleTop + 24, width() - left - SpacingTokens::l, 20), Qt::AlignVCenter, subtitle_);
        }
    }

private:
    QString title_, subtitle_;
    bool selecting_, selected_;
    ItemPosition position_;
};

struct Entry {
    QString title, subtitle;
};

ItemPosition positionOf(int index, int count) {
    if (count == 1) return ItemPosition::startAndEnd;
    if (index == 0) return ItemPosition::start;
    return index == count - 1 ? ItemPosition::end : ItemPosition::middle;
}

void send(QWidget* to, QEvent::Type type, QPoint global) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

}  // namespace

QWidget* buildEmptyStateScene(const SceneContext& context) {
    loadLanguage(context);
    const AppLocalizations& l10n = currentAppLocalizations();
    auto* scene = new Page;
    auto* grid = new QGridLayout(scene);
    grid->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    grid->setSpacing(SpacingTokens::l);
    const std::vector<std::pair<EmptyIllustrationKind, QString>> kinds{
        {EmptyIllustrationKind::connection, l10n.connections()}, {EmptyIllustrationKind::data, l10n.noData()},
        {EmptyIllustrationKind::log, l10n.logs()},               {EmptyIllustrationKind::profile, l10n.nullProfileDesc()},
        {EmptyIllustrationKind::proxy, l10n.proxiesEmpty()},     {EmptyIllustrationKind::rule, l10n.rule()},
        {EmptyIllustrationKind::script, l10n.script()},
    };
    int i = 0;
    for (const auto& [kind, label] : kinds) {
        grid->addWidget(framed(new NullStatus(label, new EmptyIllustration(kind)), QSize(300, 320)), i / 4, i % 4);
        ++i;
    }
    // A missing picture: the error icon and the label.
    grid->addWidget(framed(new NullStatus(l10n.noData(), new EmptyIllustration(EmptyIllustrationKind::data,
                                                                                QStringLiteral("assets/none.svg"))),
                           QSize(300, 320)),
                    1, 3);
    waitForPictures(scene);
    return scene;
}

QWidget* buildInputListScene(const SceneContext& context, InputMoment moment) {
    loadLanguage(context);
    const bool map = moment == InputMoment::mapSelection || moment == InputMoment::mapDrag;
    const bool selecting = moment == InputMoment::listSelection || moment == InputMoment::mapSelection;
    std::vector<Entry> entries;
    if (map) {
        entries = {{QStringLiteral("dns.google"), QStringLiteral("8.8.8.8")},
                   {QStringLiteral("one.one.one.one"), QStringLiteral("1.1.1.1")},
                   {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                   {QStringLiteral("router.lan"), QStringLiteral("192.168.1.1")},
                   {QStringLiteral("nas.lan"), QStringLiteral("192.168.1.20")}};
    } else {
        for (const char* d : {"localhost", "*.lan", "*.local", "127.0.0.1/8", "192.168.0.0/16", "10.0.0.0/8",
                              "example.com", "example.com"})
            entries.push_back({QString::fromLatin1(d), {}});
    }
    const std::set<int> selected = selecting ? std::set<int>{1, 3} : std::set<int>{};
    auto* scene = new Page;
    scene->setFixedSize(420, 600);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    const int count = int(entries.size());
    auto* list = new ReorderableList(
        [entries, selected, count](int index) -> QWidget* {
            return new DemoRow(entries[std::size_t(index)].title, entries[std::size_t(index)].subtitle,
                               !selected.empty(), selected.count(index) > 0, positionOf(index, count));
        },
        ReorderableList::Options{.scheduler = context.scheduler});
    layout->addWidget(list);
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    layout->activate();
    list->setCount(count);
    if (moment == InputMoment::listDrag || moment == InputMoment::mapDrag) {
        QWidget* row = list->rowAt(0);
        const QPoint start = row->mapToGlobal(row->rect().center());
        send(row, QEvent::MouseButtonPress, start);
        context.advance(std::chrono::milliseconds(500));
        QWidget* over = list->rowAt(2);
        send(row, QEvent::MouseMove, over->mapToGlobal(over->rect().center()) + QPoint(0, 12));
        context.advance(std::chrono::milliseconds(300));
    }
    return scene;
}

}  // namespace tessarin::gallery
