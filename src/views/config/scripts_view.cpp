/*
 * Shows the stored scripts as cards with at most one selected, and runs adding, editing and
 * deleting as coroutines. Two container watchers drive the widget: the script list fills scripts_
 * and rebuilds the cards, the selection sets selected_ and rebuilds the bar's buttons. Handlers
 * therefore change the container, not these members, and the change comes back through the
 * watchers. The editor is opened with two callbacks, one that saves and one that decides whether
 * it may close; both lead back to the coroutines here, which wrap their waits in a LifetimeGuard.
 */
#include "views/config/scripts_view.h"

#include "common/app_path.h"
#include "common/async_flow.h"
#include "common/utils.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "providers/database/scripts.h"
#include "providers/global_state.h"
#include "providers/runtime/families.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/input_dialog.h"
#include "widgets/list_tile.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QFile>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kScriptsIconGap = 2;
constexpr int kScriptsTrailingGap = 8;

// The selection lives in the container under the view's key, so the watcher in the constructor and
// setSelected() must pass the same key to meet.
auto scriptSelectionOf(const std::string& key) {
    return itemProvider<std::int64_t>(key);
}

}  // namespace

// The page's asynchronous steps, each ending quietly once the page is gone.
struct ScriptsViewFlows {
    static QCoro::Task<void> toEditor(ScriptsView* view, std::optional<std::int64_t> id) {
        const LifetimeGuard alive(view);
        const std::optional<Script> script = ScriptsExt::get(view->scripts_, id);
        std::optional<std::string> code;
        if (script) code = co_await alive(ScriptExt::content(*script));
        // The template serves both a new script and a listed one whose content gives none. This
        // text also goes to onPop as the opening text, so an untouched template closes without a
        // question.
        const QString text = code ? QString::fromStdString(*code) : QString::fromLatin1(kScriptTemplate);

        EditorPageParams params;
        params.title = script ? QString::fromStdString(script->label) : QString();
        params.content = text;
        params.languages = {Language::javaScript};
        params.allowImport = true;
        params.titleEditable = true;
        // The callbacks live in the editor and may outlast the view, so they check a guarded
        // pointer; with the view gone a close is allowed at once.
        QPointer<ScriptsView> self(view);
        params.onSave = [self, script](QWidget* editor, const QString& title, const QString& body) {
            if (self) (void)self->handleEditorSave(editor, title, body, script);
        };
        params.onPop = [self, script, text](QWidget* editor, const QString& title,
                                            const QString& body) -> QFuture<bool> {
            if (!self) return QtFuture::makeReadyFuture(true);
            return self->handleEditorPop(editor, title, body, text, script);
        };
        EditorPageServices services = view->editorServices_;
        if (!services.notice) services.notice = [](const QString& t) { globalState().showNotifier(t.toStdString()); };
        (void)BaseNavigator::push<QVariant>(view, new EditorPage(std::move(params), std::move(services)));
    }

    static QCoro::Task<bool> save(ScriptsView* view, QPointer<QWidget> editor, QString title, QString text,
                                  std::optional<Script> opened) {
        const LifetimeGuard alive(view);
        const auto& l = currentAppLocalizations();
        Scripts& scripts = view->container_.holder(scriptsProvider);
        const std::string openedLabel = opened ? opened->label : std::string();
        // The name is settled before anything is written: a refused or
        // dismissed name leaves the file and the row as they were.
        std::string label = title.toStdString();
        if (label.empty()) {
            InputDialogOptions options;
            options.title = l.save();
            options.hintText = l.pleaseEnterScriptName();
            // The script's own name passes: with "a" opened, "a" is accepted, while "b" is refused
            // if another script has it.
            options.validator = [view, openedLabel](const QString& value) -> std::optional<QString> {
                const auto& texts = currentAppLocalizations();
                if (value.isEmpty()) return texts.emptyTip(texts.name());
                const std::string name = value.toStdString();
                if (name != openedLabel && view->container_.holder(scriptsProvider).isExits(name))
                    return texts.existsTip(texts.name());
                return std::nullopt;
            };
            const std::optional<QString> entered =
                co_await alive(showInputDialog(editor ? editor.data() : view, std::move(options)));
            if (!entered || entered->isEmpty()) co_return false;
            label = entered->toStdString();
        }
        // Repeats the check for a title typed in the editor, which never went through the dialog's
        // validator. A new script has no earlier name to keep, so its label is looked up in every
        // case.
        if ((!opened || label != openedLabel) && scripts.isExits(label)) {
            guarded("ScriptsView.existsTip", [&] {
                (void)globalState().showMessage(l.existsTip(l.name()).toStdString(), l.tip().toStdString());
            });
            co_return false;
        }
        // An edited script is a copy of the opened one in which just the label changes, so its
        // other fields carry over; a new one comes from Script::create().
        Script script = opened ? copyWith(*opened, [&](Script& s) { s.label = label; }) : Script::create(label);
        const Script saved = co_await alive(ScriptExt::save(script, text.toStdString()));
        // The list receives the record that save() returned. A save that throws never gets here,
        // so nothing is put and the editor is not popped.
        view->container_.holder(scriptsProvider).put(saved);
        if (editor) {
            if (auto* navigator = Navigator::of(editor)) navigator->pop();
        }
        co_return true;
    }

    static QCoro::Task<bool> pop(ScriptsView* view, QPointer<QWidget> editor, QString title, QString text,
                                 std::optional<Script> opened) {
        const LifetimeGuard alive(view);
        const auto& l = currentAppLocalizations();
        std::optional<bool> answer;
        try {
            answer = co_await alive(globalState().showMessage(l.saveChanges().toStdString(), l.tip().toStdString()));
        } catch (const std::exception&) {
            co_return true;
        }
        // Anything but a yes discards the changes and lets the editor close. After a yes the
        // answer is false, because the save pops the editor itself once the script is stored; a
        // refused name thus leaves it open with its text.
        if (answer != std::optional<bool>(true) || !editor) co_return true;
        (void)view->handleEditorSave(editor, title, text, std::move(opened));
        co_return false;
    }

    static QCoro::Task<void> del(ScriptsView* view, std::int64_t id) {
        const LifetimeGuard alive(view);
        const auto& l = currentAppLocalizations();
        const std::optional<bool> answer =
            co_await alive(globalState().showMessage(l.deleteTip(l.script()).toStdString(), l.tip().toStdString()));
        if (answer != std::optional<bool>(true)) co_return;
        // The list may have changed while the question was open, so the id is looked up in the
        // holder's present state, not in scripts_.
        Scripts& scripts = view->container_.holder(scriptsProvider);
        // Only a script the list holds: its file is known to be a script's.
        if (!ScriptsExt::get(scripts.list(), id)) co_return;
        QFuture<void> removed = scripts.del(id);
        view->setSelected(std::nullopt);
        // The file goes only once its row is gone: a delete the database
        // refused leaves the script whole.
        const LifetimeGuard always(std::function<bool()>([] { return true; }));
        // This guard's condition is always true, so a delete that has started goes on to the file
        // even if the page has closed meanwhile. For the same reason the view must not be used
        // from here on.
        co_await always(std::move(removed));
        QFile::remove(appPath().getScriptPath(id));
    }
};

ScriptsView::ScriptsView(StateContainer& container, EditorPageServices editorServices, QWidget* parent)
    : QWidget(parent), container_(container), editorServices_(std::move(editorServices)), key_(utils::id()) {
    const auto& l = currentAppLocalizations();
    body_ = new EmptyOrScrollList(new NullStatus(l.nullTip(l.script()), scriptEmptyIllustration()));
    auto* rows = body_->rows();
    rows->setContentsMargins(SpacingTokens::l, SpacingTokens::s, SpacingTokens::l, SpacingTokens::l);
    rows->setSpacing(SpacingTokens::s);
    // The stretch stays the last item and keeps the cards at the top; rebuild() inserts in front
    // of it.
    rows->addStretch(1);

    ScaffoldOptions options;
    options.title = l.script();
    scaffold_ = new CommonScaffold(body_, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommonPopScope(scaffold_, [this](QWidget*) { return handleBack(); }));

    container_.watch(this, scriptsProvider, [this](const AsyncValue<std::vector<Script>>& value) {
        scripts_ = value.valueOr({});
        rebuild();
    });
    container_.watch(this, scriptSelectionOf(key_), [this](const std::optional<std::int64_t>& id) {
        selected_ = id;
        // The checks are updated in place, without a rebuild. An empty selection equals no row's
        // id, so it clears them all.
        for (const Row& row : rows_) row.check->setValue(row.id == id);
        refreshActions();
    });
}

CommonCard* ScriptsView::card(int index) const {
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].card : nullptr;
}

CommonCheckBox* ScriptsView::checkBox(int index) const {
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].check : nullptr;
}

NullStatus* ScriptsView::emptyState() const {
    return body_->shownEmptyState();
}

void ScriptsView::rebuild() {
    for (const Row& row : rows_) {
        row.card->hide();
        // Deletion is deferred so that a card is not destroyed inside one of its own signals;
        // hiding it keeps it from showing beside the new cards until then.
        row.card->deleteLater();
    }
    rows_.clear();
    QVBoxLayout* layout = body_->rows();
    for (const Script& script : scripts_) {
        const std::int64_t id = script.id;
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(SpacingTokens::l, SpacingTokens::s, SpacingTokens::s, SpacingTokens::s);
        line->setSpacing(SpacingTokens::s);
        line->addWidget(new TileText(QString::fromStdString(script.label), currentTheme().text.bodyLarge), 1,
                        Qt::AlignVCenter);
        auto* check = new CommonCheckBox(selected_ == id);
        // The requested value is ignored: handleSelected() toggles from selected_, and the
        // selection watcher then sets the check.
        connect(check, &ToggleButton::valueRequested, this, [this, id](bool) { handleSelected(id); });
        line->addWidget(check);
        CommonCardOptions options;
        options.type = CommonCardType::filled;
        options.onPressed = [this, id] { handleSelected(id); };
        auto* card = new CommonCard(holder, std::move(options));
        // Old cards awaiting deletion may still be in the layout. With three of them and the
        // stretch, count() is 4, so the new card goes in at 3, after them and before the stretch.
        layout->insertWidget(layout->count() - 1, card);
        rows_.push_back({id, card, check});
    }
    body_->showEmpty(rows_.empty());
}

void ScriptsView::refreshActions() {
    const auto& l = currentAppLocalizations();
    QList<QWidget*> actions;
    // The pointers are cleared first, so those of buttons not built this time read as null rather
    // than pointing at replaced ones.
    add_ = edit_ = nullptr;
    delete_ = nullptr;
    if (selected_) {
        delete_ = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("delete"));
        connect(delete_, &QAbstractButton::clicked, this, [this] {
            if (selected_) (void)handleDelScript(*selected_);
        });
        edit_ = new CommonButton(ButtonRole::filled, l.edit());
        connect(edit_, &QAbstractButton::clicked, this, [this] { (void)handleToEditor(selected_); });
        actions << new CommonMinIconButtonTheme(delete_) << new ActionGap(kScriptsIconGap)
                << new CommonMinFilledButtonTheme(edit_);
    } else {
        add_ = new CommonButton(ButtonRole::tonal, l.add());
        connect(add_, &QAbstractButton::clicked, this, [this] { (void)handleToEditor(std::nullopt); });
        actions << new CommonMinFilledButtonTheme(add_);
    }
    actions << new ActionGap(kScriptsTrailingGap);
    scaffold_->setActions(actions);
}

void ScriptsView::setSelected(std::optional<std::int64_t> id) {
    container_.holder(scriptSelectionOf(key_)).update([&](const std::optional<std::int64_t>&) { return id; });
}

void ScriptsView::handleSelected(std::int64_t id) {
    // With 5 selected, pressing 5 clears the selection and pressing 7 moves it to 7.
    setSelected(selected_ == id ? std::nullopt : std::optional<std::int64_t>(id));
}

QFuture<void> ScriptsView::handleToEditor(std::optional<std::int64_t> id) {
    return asFuture(ScriptsViewFlows::toEditor(this, id));
}

QFuture<bool> ScriptsView::handleEditorSave(QWidget* editor, const QString& title, const QString& text,
                                            std::optional<Script> opened) {
    return asFuture(ScriptsViewFlows::save(this, editor, title, text, std::move(opened)));
}

QFuture<bool> ScriptsView::handleEditorPop(QWidget* editor, const QString& title, const QString& text,
                                           const QString& openingText, std::optional<Script> opened) {
    // A changed title alone is not a change worth asking about.
    if (text == openingText) return QtFuture::makeReadyFuture(true);
    return asFuture(ScriptsViewFlows::pop(this, editor, title, text, std::move(opened)));
}

QFuture<void> ScriptsView::handleDelScript(std::int64_t id) {
    return asFuture(ScriptsViewFlows::del(this, id));
}

QFuture<bool> ScriptsView::handleBack() {
    if (selected_) {
        setSelected(std::nullopt);
    } else if (auto* navigator = Navigator::of(this)) {
        navigator->pop();
    }
    // The answer is false in both cases: a pop that is due has been made above, and the scope must
    // not add one of its own.
    return QtFuture::makeReadyFuture(false);
}

}  // namespace tessarin
