// Empty states with every illustration, and the list and map input pages
// with a selection, mid-drag and emptied.
#include "gallery_parts.h"
#include "scenes.h"

#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/input_page.h"
#include "providers/container/state_container.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// "zh_CN" becomes a locale of language and country, "en" one of language alone. The page titles
// and labels are read during construction, so each scene calls this first.
void loadLanguage(const SceneContext& context) {
    const auto parts = context.language.split(QLatin1Char('_'));
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// The pictures are read on a worker; the picture waits for them.
void waitForPictures(QWidget* scene) {
    // The wait is on real time, not the scene's clock, since the worker does not follow that
    // clock. It gives up after 5 seconds, so a picture that stays in loading cannot hang the
    // gallery.
    QElapsedTimer timer;
    timer.start();
    // The tree is searched anew each round, so pictures that are created while events are
    // processed are waited for too. With no picture loading, the wait ends at once.
    const auto pending = [scene] {
        for (auto* svg : scene->findChildren<ThemeAwareSvg*>())
            if (svg->state() == ThemeAwareSvg::State::loading) return true;
        return false;
    };
    while (pending() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Adding the status to the layout makes the box its parent, so the caller has only the box to
// place.
QWidget* framed(QWidget* status, QSize size) {
    auto* box = new Page;
    box->setFixedSize(size);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(status);
    return box;
}

void send(QWidget* to, QEvent::Type type, QPoint global) {
    // A move is not caused by a button, so its button is NoButton, while the held buttons still
    // include the left one. That is how Qt itself reports a drag.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once and does not take ownership, which is why the event can live on
    // the stack. The local position is worked out from the global one, so the two agree.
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
    // Four columns to a row: kind 4 goes to row 1, column 0, and the seventh, index 6, to row 1,
    // column 2. That leaves row 1, column 3 free for the extra cell below; an eighth kind would
    // land on it.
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
    // Comes after the last cell, because only pictures already under the scene are found.
    waitForPictures(scene);
    return scene;
}

QWidget* buildInputListScene(const SceneContext& context, InputMoment moment) {
    loadLanguage(context);
    // Both map moments share one page type and the rest use the list. Later steps go through the
    // common InputPage pointer, so they work for either.
    const bool map = moment == InputMoment::mapSelection || moment == InputMoment::mapDrag;
    auto* scene = new Page;
    scene->setFixedSize(420, 600);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator first, the container after it: children go in the order
    // they came, so the page is gone before the container it watches.
    auto* navigator = new Navigator(new Page, scene);
    layout->addWidget(navigator);
    auto* container = new StateContainer({}, scene);
    const InputPageClocks clocks{context.scheduler, nullptr};
    InputPage* page = nullptr;
    if (map) {
        OrderedMap<std::string> hosts;
        for (const auto& [key, value] : {std::pair{"dns.google", "8.8.8.8"}, std::pair{"one.one.one.one", "1.1.1.1"},
                                         std::pair{"localhost", "127.0.0.1"}, std::pair{"router.lan", "192.168.1.1"},
                                         std::pair{"nas.lan", "192.168.1.20"}})
            hosts.set(key, value);
        page = new MapInputPage(*container, {currentAppLocalizations().hosts(), hosts, {}, {}}, clocks);
    } else {
        // The stored list repeats a text: each copy is a row of its own.
        page = new ListInputPage(*container,
                                 {currentAppLocalizations().bypassDomain(),
                                  {"localhost", "*.lan", "*.local", "127.0.0.1/8", "192.168.0.0/16", "10.0.0.0/8",
                                   "example.com", "example.com"},
                                  {}},
                                 clocks);
    }
    (void)navigator->push<QVariant>(BaseNavigator::routeFor(page, false));
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    // Applies the layout at once, so the rows have their real places before the drag below reads
    // them.
    layout->activate();
    context.advance(std::chrono::milliseconds(400));
    switch (moment) {
    case InputMoment::listSelection:
    case InputMoment::mapSelection:
        // Rows are chosen by id, looked up from their position, and not by text, which may repeat.
        // Rows 1 and 3 leave an unselected row between them.
        page->toggle(page->rowIdAt(1));
        page->toggle(page->rowIdAt(3));
        break;
    case InputMoment::listDrag:
    case InputMoment::mapDrag: {
        // The press is held for 500 ms before the first move, so that the list can take it as the
        // start of a drag. No release follows, which leaves the row lifted in the picture.
        QWidget* row = page->list()->rowAt(0);
        const QPoint start = row->mapToGlobal(row->rect().center());
        send(row, QEvent::MouseButtonPress, start);
        context.advance(std::chrono::milliseconds(500));
        QWidget* over = page->list()->rowAt(2);
        // The move is sent to the pressed row even though the pointer is over another, as Qt does
        // while a button is held. The target is 12 pixels below the centre of row 2, past its
        // middle.
        send(row, QEvent::MouseMove, over->mapToGlobal(over->rect().center()) + QPoint(0, 12));
        context.advance(std::chrono::milliseconds(300));
        break;
    }
    case InputMoment::listEmpty:
        // Toggling only selects, so the positions hold during the loop, and the two equal texts
        // are each selected by their own id. Deleting then empties the page, and the illustration
        // that appears has its own picture to wait for.
        for (int i = 0; i < page->rowCount(); ++i) page->toggle(page->rowIdAt(i));
        page->deleteSelected();
        waitForPictures(scene);
        break;
    }
    return scene;
}

}  // namespace tessarin::gallery
