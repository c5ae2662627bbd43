#pragma once

// The rule dialog, rows and rule pages over the action fixture: a real
// database file, the fake core, a root navigator on a manual clock, the
// English catalogue, and message dialogs answered from a queue.

#include "accel/views/view_test_support.h"
#include "database/rules_dao.h"
#include "features/overwrite/add_or_edit_rule_dialog.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/actions_fixture.h"
#include "widgets/dialog_field.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include <deque>
#include <memory>

namespace tessarin::test {

class RuleViewsTest : public ActionsTest {
protected:
    struct Asked {
        std::optional<std::string> title;
        std::string message;
    };

    void SetUp() override {
        ActionsTest::SetUp();
        ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
        window = std::make_unique<NavigatorWindow>();
        window->navigator->resize(600, 900);
        container->attachTo(window->navigator.get());
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        presenters.dialog = [this](const std::optional<std::string>& title, const std::string& message, bool) {
            asked.push_back({title, message});
            std::optional<bool> answer;
            if (!answers.empty()) answer = answers.front(), answers.pop_front();
            return QtFuture::makeReadyFuture(answer);
        };
        globalState().setPresenters(std::move(presenters));
    }
    void TearDown() override {
        window.reset();
        pump();
        ActionsTest::TearDown();
        resetLocalizationForTesting();
    }

    Navigator& nav() { return *window->navigator; }
    // Lets the database, the posted continuations and the motion run.
    void settle() {
        pump();
        window->advance(std::chrono::milliseconds(400));
        pump();
    }
    template <typename D>
    D* top() {
        return qobject_cast<D*>(nav().topRoute()->page());
    }
    // Pushes the page as a full page over the home.
    template <typename P>
    P* open(P* page) {
        (void)BaseNavigator::push<QVariant>(window->home, page);
        settle();
        return page;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    // Fills the open rule dialog and confirms it; false when it stays open.
    bool confirmDialog(const QString& content, const QString& target = QStringLiteral("DIRECT")) {
        auto* dialog = top<AddOrEditRuleDialog>();
        if (!dialog) return false;
        dialog->contentField()->setText(content);
        dialog->targetField()->setText(target);
        click(dialog->confirmButton());
        settle();
        return top<AddOrEditRuleDialog>() != dialog;
    }

    // The stored lists, read afresh from the database file.
    std::vector<Rule> storedGlobal() { return await(database().get(database().rulesDao().queryGlobalAddedRules())); }
    std::vector<Rule> storedAdded(std::int64_t profileId) {
        return await(database().get(database().rulesDao().queryProfileAddedRules(profileId)));
    }
    std::vector<std::int64_t> storedDisabled(std::int64_t profileId) {
        std::vector<std::int64_t> ids;
        for (const Rule& r : await(database().get(database().rulesDao().queryProfileDisabledRules(profileId))))
            ids.push_back(r.id);
        return ids;
    }
    static Rule rule(std::int64_t id, std::string content, std::string target = "DIRECT",
                     RuleAction action = RuleAction::DOMAIN) {
        Rule r;
        r.id = id;
        r.ruleAction = action;
        r.content = std::move(content);
        r.ruleTarget = std::move(target);
        return r;
    }

    std::unique_ptr<NavigatorWindow> window;
    std::vector<Asked> asked;
    std::deque<std::optional<bool>> answers;
};

// How many pixel rows of a widget hold ink that differs from its own fill,
// read at its top centre: the height of the text it paints.
inline int inkHeight(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    if (image.isNull()) return 0;
    const QColor fill = image.pixelColor(image.width() / 2, 1);
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            const int d = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                          std::abs(c.blue() - fill.blue());
            if (d > 120) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace tessarin::test
