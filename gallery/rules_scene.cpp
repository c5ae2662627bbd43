// The rule dialog for a new and for an edited rule, the global added rules
// page with rows in every status colour, a selection or a row mid-drag, the
// standard override's rules and its page of global rule switches.

#include "scenes.h"

#include "gallery_parts.h"

#include "features/overwrite/add_or_edit_rule_dialog.h"
#include "features/overwrite/rule_list_editor.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/container/state_container.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_state.h"
#include "views/config/added_rules_view.h"
#include "views/profiles/overwrite/standard_content.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Used both as the key of the profile overrides in host() and as the id placed on the page. If the
// two differed, the page would look for rules under a key that has no sample data.
constexpr std::int64_t kProfile = 1;

// noResolve is left at its default; the one rule that needs it sets it afterwards.
Rule rule(std::int64_t id, RuleAction action, std::string content, std::string target, std::string order) {
    Rule r;
    r.id = id;
    r.ruleAction = action;
    r.content = std::move(content);
    r.ruleTarget = std::move(target);
    r.order = std::move(order);
    return r;
}

// DIRECT, REJECT, MATCH, a group the profile has and one it lacks.
std::vector<Rule> sampleRules() {
    // Built apart from the list because it needs noResolve. It has to stay at index 3, where the
    // edit moment picks it up. The order keys "a0" to "a4" sort as text in the same sequence as
    // the list.
    Rule ip = rule(4, RuleAction::IP_CIDR, "192.168.0.0/16", "DIRECT", "a3");
    ip.noResolve = true;
    return {rule(1, RuleAction::DOMAIN_SUFFIX, "ads.example.com", "REJECT", "a0"),
            rule(2, RuleAction::GEOSITE, "category-media-with-a-rather-long-name", "Media", "a1"),
            rule(3, RuleAction::DOMAIN_KEYWORD, "tracker", "MATCH", "a2"), ip,
            rule(5, RuleAction::PROCESS_NAME, "game.exe", "Nowhere", "a4")};
}

// The one group has to be called Media, like the target of the second sample rule. "Nowhere" is
// deliberately missing from it.
ClashConfig sampleConfig() {
    ClashConfig config;
    ProxyGroup media;
    media.name = "Media";
    config.proxyGroups.push_back(media);
    return config;
}

// Delivers a mouse event straight to one widget, without a real pointer. The point is given in
// global coordinates and mapped to the widget, so a caller can aim at one row while sending to
// another.
void send(QWidget* to, QEvent::Type type, QPoint global) {
    // As in Qt's own events, a move names no button of its own, but the left one is reported as
    // held in the argument after it. sendEvent() returns only when the event is handled, so it may
    // live on the stack.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

// Plain pointers into the tree under scene, which owns the navigator and the container.
struct Host {
    QWidget* scene;
    Navigator* navigator;
    StateContainer* container;
};

Host host(const SceneContext& context, int width, int height) {
    // The result is dereferenced, so the language setting has to be one that fromSetting knows.
    AppLocalizations::load(*Locale::fromSetting(context.language));
    auto* scene = new QWidget;
    scene->setFixedSize(width, height);
    auto* layout = new QVBoxLayout(scene);
    layout->setContentsMargins(0, 0, 0, 0);
    // The navigator first, the container after it: the pages go before the
    // container they watch.
    auto* navigator = new Navigator(new QWidget, scene);
    layout->addWidget(navigator);
    using Rules = AsyncValue<std::vector<Rule>>;
    // Every value is wrapped as data, so the pages see rules that are already loaded and never
    // pass through a loading state. Global and profile rules start from the same samples; ids 2
    // and 5 are the ones switched off for the profile.
    auto* container = new StateContainer(
        {globalRulesProvider.overrideWithValue(Rules::data(sampleRules())),
         profileAddedRulesProvider(kProfile).overrideWithValue(Rules::data(sampleRules())),
         profileDisabledRuleIdsProvider(kProfile).overrideWithValue(
             AsyncValue<std::vector<std::int64_t>>::data({2, 5})),
         clashConfigProvider(kProfile).overrideWithValue(AsyncValue<ClashConfig>::data(sampleConfig()))},
        scene);
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    layout->activate();
    return {scene, navigator, container};
}

// Hands the scene's scheduler to the rule lists, so that their timed steps follow
// context.advance() and not the wall clock.
RuleListOptions clocked(const SceneContext& context) {
    RuleListOptions options;
    options.scheduler = context.scheduler;
    return options;
}

}  // namespace

// Prepares the host and then opens a dialog or pushes a page, according to the moment. The pages
// are driven through their own methods and, for the drag, through mouse events.
QWidget* buildRulesScene(const SceneContext& context, RulesMoment moment) {
    const bool dialog = moment == RulesMoment::dialogAdd || moment == RulesMoment::dialogEdit;
    Host h = host(context, dialog ? 480 : 560, dialog ? 640 : 620);
    // Every page goes in this way, followed by time for its transition. Code after a push can
    // therefore rely on the page being in the navigator and laid out.
    auto push = [&](QWidget* page) {
        (void)h.navigator->push<QVariant>(BaseNavigator::routeFor(page, false));
        context.advance(std::chrono::milliseconds(400));
    };
    switch (moment) {
    case RulesMoment::dialogAdd:
    case RulesMoment::dialogEdit: {
        // An empty value opens the dialog for a new rule. Index 3 is the IP_CIDR rule with
        // noResolve set, so the edit dialog has that option to show as well.
        std::optional<Rule> editing;
        if (moment == RulesMoment::dialogEdit) editing = sampleRules()[3];
        (void)showAddOrEditRuleDialog(h.navigator, editing);
        context.advance(std::chrono::milliseconds(400));
        break;
    }
    case RulesMoment::global:
    case RulesMoment::globalSelection:
    case RulesMoment::globalDrag: {
        auto* page = new AddedRulesView(*h.container, clocked(context));
        push(page);
        RuleListEditor* editor = page->editor();
        if (moment == RulesMoment::globalSelection) {
            // Two rows are selected, so the page shows a selection of more than one.
            editor->toggle(1);
            editor->toggle(4);
            context.advance(std::chrono::milliseconds(400));
        } else if (moment == RulesMoment::globalDrag) {
            // The drag is played in the order of a real one: press, hold for 500 ms, then move. No
            // release is sent, so the row is still lifted when the scene is returned.
            QWidget* row = editor->list()->rowAt(0);
            send(row, QEvent::MouseButtonPress, row->mapToGlobal(row->rect().center()));
            context.advance(std::chrono::milliseconds(500));
            QWidget* over = editor->list()->rowAt(2);
            // The move goes to the pressed row and not to the one under the pointer, because Qt
            // keeps sending moves to the widget that took the press. The goal is 12 px below the
            // centre of the third row, and the time after it lets the other rows shift.
            send(row, QEvent::MouseMove, over->mapToGlobal(over->rect().center()) + QPoint(0, 12));
            context.advance(std::chrono::milliseconds(300));
        }
        break;
    }
    case RulesMoment::standard:
    case RulesMoment::switches: {
        auto* page = new Page;
        // StandardContent is not given a profile id, so the id is placed on the page above it.
        // This has to be done before the content joins the page.
        ProfileIdProvider::place(page, kProfile);
        auto* scroll = new QScrollArea;
        // Lets the content follow the width of the view, so that it scrolls only when it is too
        // tall. Frame and viewport background are turned off so that neither draws over the page.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false);
        auto* content = new StandardContent(*h.container, clocked(context));
        scroll->setWidget(content);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 16, 0, 0);
        column->addWidget(scroll);
        push(page);
        if (moment == RulesMoment::switches) {
            // Opened only after the push above, since it goes on top of a page that must already
            // be in the navigator.
            content->openGlobalRules();
            context.advance(std::chrono::milliseconds(400));
        }
        break;
    }
    }
    return h.scene;
}

}  // namespace tessarin::gallery
