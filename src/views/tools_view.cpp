/*
 * Shows the list of settings rows and runs the export and clearing of the diagnostic log.
 * ToolsView keeps one scaffold and one body widget for its lifetime and swaps the list inside the
 * body: the two watches and a language change all lead to rebuild(), which reads the state again
 * and makes new rows. Rows carry object names, by which row() finds them. The log functions work
 * asynchronously and hold their context widget by QPointer, since the page may be gone when the
 * work ends.
 */
#include "views/tools_view.h"

#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "models/config.h"
#include "pages/scaffold.h"
#include "providers/derived/navigation_derived.h"
#include "providers/settings/settings_holders.h"
#include "views/application_setting_view.h"
#include "views/config/advanced_config_view.h"
#include "views/config/config_view.h"
#include "views/config/setting_rows.h"
#include "views/developer_view.h"
#include "views/hot_key_view.h"
#include "views/settings_services.h"
#include "views/theme_view.h"
#include "common/diagnostic_log.h"
#include "pages/back_handling.h"
#include "providers/global_state.h"
#include "widgets/bottom_sheet.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/list_rows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using LocaleText = std::optional<std::string>;

constexpr int kBottomSpace = 20;

// The app settings that rebuild() reads. A further setting used there must be added here as well,
// or the page will not follow its changes. The comparison covers both fields.
struct ToolsWatch {
    LocaleText locale;
    bool developerMode = false;
    bool operator==(const ToolsWatch&) const = default;
};

const QString kTip = QStringLiteral("提示");

}  // namespace

void exportDiagnosticLog(QWidget* context) {
    const auto task = settingsServices().exportDiagnostics;
    // Without an export service the call ends here with no message.
    if (!task) return;
    GlobalState::RunOptions options;
    options.title = "导出诊断日志";
    QPointer<QWidget> self(context);
    globalState()
        .safeRun<std::optional<QString>>(task, options)
        .then(QCoreApplication::instance(), [self](const std::optional<std::optional<QString>>& saved) {
            // Both levels of optional must hold a value: an empty outer or an empty inner one
            // means no file was saved, and no success message appears.
            if (self && saved && *saved) (void)showMessage(self, QStringLiteral("诊断日志已导出"), kTip);
        });
}

// A failure can come at two points, and each has its own handler: clear() may throw while
// starting, or the future it returns may carry an exception. In both cases a std::exception is
// shown as a notice and the returned future ends normally, so the caller need not handle it again.
QFuture<void> clearDiagnosticLog(QWidget* context) {
    QPointer<QWidget> self(context);
    QFuture<void> clearing;
    try {
        const auto clear = settingsServices().clearDiagnostics;
        // Uses the injected service when there is one, else the log's own clear().
        clearing = clear ? clear() : diagnosticLog().clear();
    } catch (const std::exception& e) {
        globalState().showNotifier(e.what());
        return QtFuture::makeReadyFuture();
    }
    // The continuation takes the future itself and not its result. With a plain void parameter it
    // would be skipped when the clearing failed, and the notice would not be shown.
    return clearing.then(QCoreApplication::instance(), [self](QFuture<void> done) {
        try {
            // The future has already finished, so this does not block; it is called because it
            // rethrows the stored exception.
            done.waitForFinished();
        } catch (const std::exception& e) {
            // Caught here and told, never thrown out of the continuation.
            globalState().showNotifier(e.what());
            return;
        } catch (...) {
            globalState().showNotifier("unknown error");
            return;
        }
        if (self) (void)showMessage(self, QStringLiteral("诊断日志已清理"), kTip);
    });
}

// Here `context` is the widget that the actions work for and show messages on, while `parent` is
// the ordinary Qt parent. They are separate because the sheet closes before the action begins.
DiagnosticLogSheet::DiagnosticLogSheet(QWidget* context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    auto row = [this, column](const char* icon, const char* text, auto action) {
        ListItemOptions options;
        options.leading = new RowIcon(QString::fromLatin1(icon));
        options.onTap = [this, action] {
            // Copied to a local before the pop, so that the check and the call afterwards do not
            // read this sheet's member. If the context was destroyed meanwhile, the action is
            // dropped.
            QPointer<QWidget> context = context_;
            if (auto* nav = Navigator::of(this)) nav->maybePop();
            if (context) action(context.data());
        };
        // The texts are Chinese and need UTF-8 decoding, unlike the Latin-1 icon names.
        auto* item = new ListItem(QString::fromUtf8(text), std::move(options));
        column->addWidget(item);
        return item;
    };
    export_ = row("file_upload", "导出诊断日志", [](QWidget* c) { exportDiagnosticLog(c); });
    // The future can be dropped, as clearDiagnosticLog reports success and failure itself.
    clear_ = row("delete_outline", "清理诊断日志", [](QWidget* c) { (void)clearDiagnosticLog(c); });
}

std::vector<LocaleText> localeOptions() {
    return {std::nullopt, "en", "ja", "ru", "zh_CN"};
}

QString localeLabel(const LocaleText& locale) {
    if (!locale) return currentAppLocalizations().defaultText();
    return lookupByText(QString::fromStdString(*locale));
}

// No rows are made directly here; they come from rebuild(), called by the two watches. The
// container is held by reference and must outlive the view.
ToolsView::ToolsView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    body_ = new QWidget;
    new QVBoxLayout(body_);
    body_->layout()->setContentsMargins(0, 0, 0, 0);
    ScaffoldOptions options;
    options.title = currentAppLocalizations().tools();
    scaffold_ = new CommonScaffold(body_, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
    container_.watch(this,
                     select(appSettingProvider,
                            [](const AppSettingProps& a) { return ToolsWatch{a.locale, a.developerMode}; }),
                     [this](const ToolsWatch&) { rebuild(); });
    container_.watch(this, moreToolsSelectorStateProvider, [this](const MoreToolsSelectorState&) { rebuild(); });
}

// Searches the whole tree under the body. The pointer should not be kept, because the next
// rebuild() schedules its row for deletion.
ListItem* ToolsView::row(const QString& name) const {
    return body_->findChild<ListItem*>(name);
}

void ToolsView::showDiagnosticSheet() {
    auto* root = Navigator::rootOf(this);
    if (!root) return;
    // A bottom sheet on every layout.
    (void)root->push<QVariant>(
        std::make_unique<ModalBottomSheetRoute>(new DiagnosticLogSheet(this), ModalBottomSheetRoute::Options{}));
}

QStringList ToolsView::sectionTitles() const {
    QStringList out;
    // Read from the header widgets themselves, so the answer matches the last rebuild() with no
    // second list to keep in step.
    for (auto* header : body_->findChildren<ListHeader*>()) out << header->titleText()->text();
    return out;
}

void ToolsView::changeEvent(QEvent* event) {
    // A new catalogue: the title and rows read their texts again.
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

// Builds the complete new list first and then exchanges it for the old one. It can run from within
// a callback of a row it replaces: choosing a language writes the locale, which the first watch
// follows.
void ToolsView::rebuild() {
    const auto& l = currentAppLocalizations();
    scaffold_->setTitle(l.tools());
    const AppSettingProps settings = container_.read(appSettingProvider);
    // Row callbacks run long after this method returns, so they test a guarded pointer instead of
    // using container_ directly.
    QPointer<StateContainer> c(&container_);
    // Turns a page function into a builder for openRow. If the container is gone it returns an
    // empty widget, not null.
    auto page = [c](QWidget* (*build)(StateContainer&)) {
        return [c, build]() -> QWidget* { return c ? build(*c) : new QWidget(); };
    };
    // Sets the name that row() looks up, so renaming one here breaks its callers.
    auto named = [](ListItem* item, const char* name) {
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };

    std::vector<QWidget*> items;
    // Navigation items that ask for a place here; none in this edition.
    const auto more = container_.read(moreToolsSelectorStateProvider).navigationItems;
    if (!more.empty()) {
        items.push_back(new ListHeader(l.more()));
        for (std::size_t i = 0; i < more.size(); ++i) {
            const auto& item = more[i];
            const auto name = enumName(item.label);
            // The length is passed because the enum name is not assumed to end in a null
            // character.
            RowLook look{lookupByText(QString::fromLatin1(name.data(), qsizetype(name.size()))), std::nullopt,
                         QString::fromStdString(item.icon)};
            if (item.description) look.subtitle = lookupByText(QString::fromStdString(*item.description));
            // Copied, since `item` refers into the local `more`, which ends with this method while
            // the row's callback lives on.
            auto builder = item.builder;
            items.push_back(openRow(look, [builder]() -> QWidget* { return builder ? builder() : new QWidget(); }));
            // Dividers go between items and not after the last: three items get two.
            if (i + 1 < more.size()) items.push_back(new ListDivider());
        }
    }

    std::vector<QWidget*> settingRows;
    {
        ListItemOptions options;
        options.leading = new RowIcon(QStringLiteral("language"));
        options.subtitle = tileSubtitle(localeLabel(settings.locale));
        options.delegate = OptionsDelegate::of<LocaleText>(l.language(), localeOptions(), settings.locale, localeLabel,
                                                       [c](const LocaleText& chosen) {
                                                           if (!c) return;
                                                           c->holder(appSettingProvider)
                                                               .update([&](const AppSettingProps& a) {
                                                                   AppSettingProps next = a;
                                                                   // Choosing the default stores an empty optional, the
                                                                   // same value that localeLabel shows as the default
                                                                   // text.
                                                                   next.locale = chosen;
                                                                   return next;
                                                               });
                                                       });
        settingRows.push_back(named(new ListItem(l.language(), std::move(options)), "_LocaleItem"));
    }
    settingRows.push_back(
        named(openRow(RowLook{l.theme(), l.themeDesc(), QStringLiteral("style")}, page(buildThemePage)), "_ThemeItem"));
    settingRows.push_back(named(openRow(RowLook{l.hotkeyManagement(), l.hotkeyManagementDesc(),
                                                QStringLiteral("keyboard")},
                                        page(buildHotKeyPage)),
                                "_HotkeyItem"));
    // The loopback tool needs the Windows integration this build lacks, so
    // its row is not offered.
    {
        ListItemOptions options;
        options.leading = new RowIcon(QStringLiteral("plagiarism"));
        options.subtitle = tileSubtitle(QStringLiteral("导出或清理加密诊断日志"));
        auto self = this;
        options.onTap = [self] { self->showDiagnosticSheet(); };
        settingRows.push_back(named(new ListItem(QStringLiteral("诊断日志"), std::move(options)), "_DiagnosticLogItem"));
    }
    settingRows.push_back(named(
        openRow(RowLook{l.basicConfig(), l.basicConfigDesc(), QStringLiteral("edit")}, page(buildConfigPage)),
        "_ConfigItem"));
    settingRows.push_back(named(openRow(RowLook{l.advancedConfig(), l.advancedConfigDesc(), QStringLiteral("build")},
                                        page(buildAdvancedConfigPage)),
                                "_AdvancedConfigItem"));
    settingRows.push_back(named(openRow(RowLook{l.application(), l.applicationDesc(), QStringLiteral("settings")},
                                        page(buildApplicationSettingPage)),
                                "_SettingItem"));
    for (QWidget* w : generateSection(settingRows, l.settings())) items.push_back(w);
    std::vector<QWidget*> otherRows;
    // With developer mode off, generateSection receives an empty vector for this section.
    if (settings.developerMode) {
        otherRows.push_back(named(openRow(RowLook{l.developerMode(), std::nullopt, QStringLiteral("developer_board")},
                                          page(buildDeveloperPage)),
                                  "_DeveloperItem"));
    }
    for (QWidget* w : generateSection(otherRows, l.other())) items.push_back(w);

    auto* list = generateListView(items);
    list->setObjectName(QStringLiteral("tools"));
    // The margin is set on the layout inside the scrolled content, so the space at the bottom
    // scrolls with the rows.
    if (auto* content = list->widget(); content && content->layout())
        content->layout()->setContentsMargins(0, 0, 0, kBottomSpace);
    QLayout* layout = body_->layout();
    // takeAt hands the layout item to the caller. Deleting that item does not delete its widget,
    // so the two are disposed of separately.
    while (QLayoutItem* old = layout->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            // Out of the tree at once; a row's own callback may still be running.
            w->hide();
            // Without a parent the old rows are no longer found by row() and sectionTitles(),
            // although they exist until the event loop deletes them.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete old;
    }
    layout->addWidget(list);
}

}  // namespace tessarin
