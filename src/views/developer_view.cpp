/*
 * Builds a settings page from a switch card and a section of tappable rows, and runs the actions
 * behind them. The switch shows the stored setting: a flip writes to the settings holder, and the
 * watch on that setting then gives the row a new delegate. The destructive rows go through one
 * confirmation helper that starts the action only after a yes. Since the answer can come after the
 * page has closed, those actions hold the container by a guarded pointer and check it before use.
 */
#include "views/developer_view.h"

#include "common/utils.h"
#include "l10n/l10n.h"
#include "models/config.h"
#include "models/core_payloads.h"
#include "pages/list_item.h"
#include "pages/scaffold.h"
#include "providers/actions/store_action.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "views/settings_services.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/message_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kInset = 16;
constexpr int kGap = 16;
constexpr double kCardRadius = 18;

// An already finished future, for the paths where there is nothing to wait for.
QFuture<void> ready() {
    return QtFuture::makeReadyFuture();
}

// Runs the action only on an explicit Confirm.
QFuture<void> confirmed(QWidget* context, const QString& message, std::function<QFuture<void>()> action) {
    // The continuation is bound to the application object, not to the page, so it runs on the main
    // thread and still runs when the page has been closed. It returns a future itself, and unwrap
    // joins the two, so the caller's future ends when the action does.
    return showMessage(context, message)
        .then(QCoreApplication::instance(), [action = std::move(action)](std::optional<bool> answer) {
            // An empty answer, from a dialog dismissed without a choice, does not equal true and
            // so counts as a no.
            return answer == true ? action() : ready();
        })
        .unwrap();
}

}  // namespace

void addTestLogLines(StateContainer& container, int count) {
    for (int i = 0; i < count; ++i) {
        Log line;
        line.logLevel = LogLevel::info;
        // The index in front keeps the order visible among random texts: the first line starts
        // with [0].
        line.payload = "[" + std::to_string(i) + "]" + utils::generateRandomString();
        line.dateTime = Log::timeStamp();
        container.holder(logsProvider).add(line);
    }
}

DeveloperView::DeveloperView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const auto& l = currentAppLocalizations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kGap);

    ListItemOptions modeOptions;
    // In place: moving a fresh variant of functions in warns falsely.
    modeOptions.delegate.emplace<SwitchDelegate>();
    modeRow_ = new ListItem(l.developerMode(), std::move(modeOptions));
    CommonCardOptions card;
    card.type = CommonCardType::filled;
    card.radius = kCardRadius;
    // The whole card toggles, as the row does.
    card.onPressed = [this] { modeRow_->tap(); };
    column->addWidget(new CommonCard(modeRow_, std::move(card)));
    // Guarded, because the callbacks below may be called after the container is gone.
    QPointer<StateContainer> c(&container);
    container_.watch(modeRow_, select(appSettingProvider, [](const AppSettingProps& a) { return a.developerMode; }),
                     [this, c](const bool& on) {
                         // The delegate is replaced whole with the stored value. A flip only
                         // writes the setting; the row follows when the change comes back through
                         // this watch.
                         modeRow_->setDelegate(SwitchDelegate{on, [c](bool next) {
                                                                  if (!c) return;
                                                                  c->holder(appSettingProvider)
                                                                      .update([next](const AppSettingProps& a) {
                                                                          // Copies the present settings and changes one field,
                                                                          // so the others keep their values.
                                                                          AppSettingProps n = a;
                                                                          n.developerMode = next;
                                                                          return n;
                                                                      });
                                                              }});
                     });

    auto tapRow = [](const QString& name, const QString& title, std::function<void()> onTap) {
        ListItemOptions options;
        options.onTap = std::move(onTap);
        auto* item = new ListItem(title, std::move(options));
        // The object name is what row() searches for, so a rename here must be made there as well.
        item->setObjectName(name);
        return item;
    };
    std::vector<QWidget*> rows;
    rows.push_back(tapRow(QStringLiteral("messageTest"), l.messageTest(),
                          [] { globalState().showNotifier(currentAppLocalizations().messageTestTip().toStdString()); }));
    rows.push_back(tapRow(QStringLiteral("logsTest"), l.logsTest(), [c] {
        if (c) addTestLogLines(*c);
    }));
    const auto crash = settingsServices().crashCore;
    // Decided once, while the page is built: without a crash hook, or outside a pre-release build,
    // the row does not exist and row() gives null for it.
    if (globalState().isPreRelease && crash) {
        rows.push_back(tapRow(QStringLiteral("crashTest"), l.crashTest(), [this, crash] {
            (void)confirmed(this, currentAppLocalizations().confirmForceCrashCore(), [crash] {
                (void)crash();
                // The crash call's own result is dropped, so the confirmation ends without waiting
                // for it.
                return ready();
            });
        }));
    }
    rows.push_back(tapRow(QStringLiteral("clearData"), l.clearData(), [this] { (void)clearData(); }));
    rows.push_back(tapRow(QStringLiteral("pruneCache"), l.pruneCache(), [this] { (void)pruneCache(); }));
    column->addWidget(generateSectionV2(rows, l.options()));
    column->addStretch(1);
}

// Searches all descendants, so it finds the rows although they sit inside the section widget.
ListItem* DeveloperView::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

// The returned future ends after the clearing, or at once when the user declines or the container
// has gone.
QFuture<void> DeveloperView::clearData() {
    QPointer<StateContainer> c(&container_);
    return confirmed(this, currentAppLocalizations().confirmClearAllData(), [c] {
        return c ? c->holder(storeActionProvider).handleClear() : ready();
    });
}

QFuture<void> DeveloperView::pruneCache() {
    QPointer<StateContainer> c(&container_);
    // Deleting files asks first, as clearing does.
    return confirmed(this, currentAppLocalizations().pruneCacheTip(), [c]() -> QFuture<void> {
        // Checked before the run starts, so that no titled run is opened for a container that no
        // longer exists.
        if (!c) return ready();
        GlobalState::RunOptions options;
        options.title = currentAppLocalizations().pruneCache().toStdString();
        QPointer<StateContainer> inner = c;
        // Checked once more inside the run, which may begin later than the check above.
        return globalState().safeRun<void>([inner] { return inner ? inner->holder(storeActionProvider).shakingStore()
                                                                   : ready(); },
                                           options);
    });
}

QWidget* buildDeveloperPage(StateContainer& container) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(new DeveloperView(container));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Leaves the viewport unpainted so that the scaffold's background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return makeBaseScaffold(currentAppLocalizations().developerMode(), {}, scroll);
}

}  // namespace tessarin
