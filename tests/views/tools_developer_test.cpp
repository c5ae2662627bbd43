#include "view_fixture.h"

#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "views/developer_view.h"
#include "views/settings_services.h"
#include "views/tools_view.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"

#include <stdexcept>

namespace tessarin {
namespace {

// Collects notices in a vector instead of showing them. The presenter lambda captures this, so it
// must not stay installed longer than the fixture lives.
class ToolsDiagnosticsTest : public test::ViewTest {
protected:
    ToolsDiagnosticsTest() {
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        globalState().setPresenters(std::move(presenters));
    }
    ~ToolsDiagnosticsTest() override {
        globalState().setPresenters({});
        setSettingsServices({});
    }
    // Reads the dialog on top and then confirms it, taking the text first because the click closes
    // the dialog. With no dialog on top it returns an empty string, so a missing message fails the
    // caller's comparison instead of crashing.
    QString takeMessage() {
        auto* message = top<MessageDialog>();
        if (!message) return {};
        const QString text = message->title() + ": " + message->plainMessage();
        click(message->confirmButton());
        settle();
        return text;
    }
    std::vector<std::string> notices;
};

TEST_F(ToolsDiagnosticsTest, TheOtherSectionFollowsDeveloperMode) {
    auto* view = show(new ToolsView(c()));
    EXPECT_EQ(view->row("_DeveloperItem"), nullptr);
    EXPECT_EQ(view->sectionTitles(), QStringList{"Settings"});
    QStringList names;
    for (auto* item : view->findChildren<ListItem*>()) names << item->objectName();
    // The order counts as well as the names, since the two lists are compared element by element.
    EXPECT_EQ(names, (QStringList{"_LocaleItem", "_ThemeItem", "_HotkeyItem", "_DiagnosticLogItem", "_ConfigItem",
                                  "_AdvancedConfigItem", "_SettingItem"}));
    EXPECT_EQ(static_cast<TileText*>(view->row("_DiagnosticLogItem")->tile()->subtitle())->text(),
              "导出或清理加密诊断日志");

    // The view is already open here: its new row has to come from following the provider, not from
    // being built again.
    c().holder(appSettingProvider).update([](AppSettingProps a) {
        a.developerMode = true;
        return a;
    });
    settle();
    ASSERT_NE(view->row("_DeveloperItem"), nullptr);
    EXPECT_EQ(view->sectionTitles(), (QStringList{"Settings", "Other"}));
    tapRow(view->row("_DeveloperItem"));
    settle();
    auto* developer = topPage()->findChild<DeveloperView*>();
    ASSERT_NE(developer, nullptr);
    // The only way back out is the page's own switch.
    tapRow(developer->modeRow());
    settle();
    EXPECT_FALSE(c().read(appSettingProvider).developerMode);
    nav->maybePop();
    settle();
    EXPECT_EQ(view->row("_DeveloperItem"), nullptr);
    EXPECT_EQ(view->sectionTitles(), QStringList{"Settings"});
}

TEST_F(ToolsDiagnosticsTest, ExportAndClear) {
    int exports = 0;
    // Captured by reference, so the same service can answer with a path first and, after reset(),
    // with the empty optional that stands for a cancelled export.
    std::optional<QString> saved = QStringLiteral("/tmp/diag.enc");
    SettingsServices services;
    services.exportDiagnostics = [&] {
        ++exports;
        return QtFuture::makeReadyFuture(saved);
    };
    bool clearFails = false;
    // A failure travels inside the future as an exception; its what() text is what must arrive as
    // the single notice at the end.
    services.clearDiagnostics = [&]() -> QFuture<void> {
        if (clearFails)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("disk is read-only")));
        return QtFuture::makeReadyFuture();
    };
    setSettingsServices(services);
    auto* view = show(new ToolsView(c()));

    // Opens the sheet afresh for each action and finds it whether it is the route's page itself or
    // a child of that page.
    auto openSheet = [&] {
        tapRow(view->row("_DiagnosticLogItem"));
        settle();
        QWidget* page = topPage();
        auto* sheet = qobject_cast<DiagnosticLogSheet*>(page);
        return sheet ? sheet : page->findChild<DiagnosticLogSheet*>();
    };
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    tapRow(sheet->exportRow());
    settle();
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(takeMessage(), "提示: 诊断日志已导出");

    // Cancelled: nothing shown.
    saved.reset();
    tapRow(openSheet()->exportRow());
    settle();
    EXPECT_EQ(top<MessageDialog>(), nullptr);
    EXPECT_EQ(topPage(), root);

    tapRow(openSheet()->clearRow());
    settle();
    EXPECT_EQ(takeMessage(), "提示: 诊断日志已清理");

    clearFails = true;
    tapRow(openSheet()->clearRow());
    settle();
    EXPECT_EQ(top<MessageDialog>(), nullptr);
    EXPECT_EQ(notices, std::vector<std::string>{"disk is read-only"});
}

class DeveloperViewTest : public test::ViewTest {};

TEST_F(DeveloperViewTest, RowsWithoutPreRelease) {
    // A process-wide flag, kept so that later tests see the value they would have had.
    const bool wasPre = globalState().isPreRelease;
    globalState().isPreRelease = false;
    SettingsServices services;
    services.crashCore = [] { return QtFuture::makeReadyFuture(); };
    setSettingsServices(services);
    auto* view = show(new DeveloperView(c()));
    QStringList names;
    for (auto* item : view->findChildren<ListItem*>())
        if (item != view->modeRow()) names << item->objectName();
    EXPECT_EQ(names, (QStringList{"messageTest", "logsTest", "clearData", "pruneCache"}));
    globalState().isPreRelease = wasPre;
    setSettingsServices({});
}

TEST_F(DeveloperViewTest, LogsTestStaysWithinTheCapacity) {
    // Each run writes lines [0] to [999], so two runs offer 2000 lines to a list of 1000 and the
    // first run's are pushed out. The rfind(..., 0) calls below test for a prefix.
    c().holder(logsProvider).setState(FixedList<Log>(1000));
    addTestLogLines(c());
    addTestLogLines(c());
    const auto& logs = c().read(logsProvider);
    ASSERT_EQ(logs.size(), 1000u);
    EXPECT_EQ(logs.list().front().payload.rfind("[0]", 0), 0u) << "the newest thousand: the second run's lines";
    EXPECT_EQ(logs.list().back().payload.rfind("[999]", 0), 0u);
}

TEST_F(DeveloperViewTest, CancelledConfirmationsDoNothing) {
    auto* view = show(new DeveloperView(c()));
    const std::pair<QString, QString> asks[] = {
        {QStringLiteral("clearData"), currentAppLocalizations().confirmClearAllData()},
        {QStringLiteral("pruneCache"), QStringLiteral("Delete the files that no profile or script uses any more?")},
    };
    for (const auto& [name, question] : asks) {
        tapRow(view->row(name));
        settle();
        auto* message = top<MessageDialog>();
        ASSERT_NE(message, nullptr) << name.toStdString();
        EXPECT_EQ(message->plainMessage(), question) << "a question, not the row's title";
        click(message->cancelButton());
        settle();
        // With the root page on top again, cancelling has closed the question and opened nothing
        // after it.
        EXPECT_EQ(topPage(), root);
    }
}

}  // namespace
}  // namespace tessarin
