/*
 * Builds a form over a private copy of one profile and holds the edits in its widgets and a few
 * members until they are saved. New file content comes from a picked file or from the code editor,
 * and both ways end in acceptContent(), which fills newContent_. handleConfirm() branches on that
 * member: without new content it puts the record or schedules an update, with it the bytes must
 * first pass saveFile(). Both back handlers answer true to let a page close, and false when a save
 * they started will close it itself. Continuations that touch the view hold a QPointer to it,
 * since the page can go while a dialog, picker or save is pending.
 */
#include "views/profiles/edit_profile_view.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/text_ops.h"
#include "core/profile_download.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/editor_page.h"
#include "pages/list_item.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/profiles_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/global_state.h"
#include "widgets/chip.h"
#include "widgets/dialog_field.h"
#include "widgets/fab.h"
#include "widgets/float_layout.h"
#include "widgets/pop_scope.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace tessarin {
namespace {

const AppLocalizations& editTexts() { return currentAppLocalizations(); }

// The field is created without a parent; adding it to the form's layout gives it one, so each
// caller must add what it gets.
DialogField* editField(const QString& text, const QString& label, TextValidator validator, int maxLines = 1) {
    DialogFieldOptions options;
    options.text = text;
    options.label = label;
    options.maxLines = maxLines;
    options.validator = std::move(validator);
    // Checked only when saving.
    options.mode = ValidationMode::onUnfocus;
    auto* f = new DialogField(options);
    return f;
}

}  // namespace

// For a profile without a URL, url_, autoUpdateRow_ and interval_ stay null, and the other methods
// test them for that reason. The initializer of autoUpdate_ reads profile_, not the moved-from
// parameter, so profile_ must stay declared before it.
EditProfileView::EditProfileView(StateContainer& container, Profile profile, EditProfileDeps deps, QWidget* parent)
    : QWidget(parent), container_(&container), profile_(std::move(profile)), deps_(deps),
      autoUpdate_(profile_.autoUpdate) {
    const bool subscription = !profile_.url.empty();
    auto* form = new QWidget;
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(SpacingTokens::l, SpacingTokens::l, SpacingTokens::l, 88);
    rows->setSpacing(kRowGap);

    name_ = editField(QString::fromStdString(profile_.label), editTexts().name(), &validateName);
    rows->addWidget(name_);
    if (subscription) {
        url_ = editField(QString::fromStdString(profile_.url), editTexts().url(), &validateUrl, 5);
        rows->addWidget(url_);
        ListItemOptions options;
        options.padding = QMarginsF(0, 0, 0, 0);
        options.delegate = SwitchDelegate{autoUpdate_, [this](bool value) { setAutoUpdate(value); }};
        autoUpdateRow_ = new ListItem(editTexts().autoUpdate(), options);
        rows->addWidget(autoUpdateRow_);
        // The cast drops any part of a minute: a duration of 90 seconds would show as 1, and
        // saving the form would then store 1 minute.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(profile_.autoUpdateDuration).count();
        interval_ = editField(QString::number(minutes), editTexts().autoUpdateInterval(), &validateInterval);
        // The field is hidden, not left out, so a typed interval survives switching automatic
        // update off and on again.
        interval_->setVisible(autoUpdate_);
        rows->addWidget(interval_);
    }

    fileRow_ = new QWidget;
    auto* fileLayout = new QVBoxLayout(fileRow_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(SpacingTokens::s);
    const Theme& theme = currentTheme();
    TextStyle titleStyle = theme.text.titleMedium;
    titleStyle.color = theme.colors.onSurface;
    TextStyle descStyle = theme.text.bodyMedium;
    descStyle.color = theme.colors.onSurfaceVariant;
    fileLayout->addWidget(new TooltipText(editTexts().profile(), titleStyle, 1));
    fileDesc_ = new TooltipText(QString(), descStyle, 1);
    fileLayout->addWidget(fileDesc_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(SpacingTokens::s);
    chips->addWidget(new CommonChip(editTexts().edit(), [this] { (void)editProfileFile(); }, ChipType::action,
                                    QStringLiteral("edit")));
    chips->addWidget(new CommonChip(editTexts().upload(), [this] { (void)uploadProfileFile(); }, ChipType::action,
                                    QStringLiteral("upload")));
    chips->addStretch(1);
    fileLayout->addLayout(chips);
    // Hidden until showFileInfo() has something to describe; a profile whose file does not exist
    // never offers the edit and upload chips.
    fileRow_->setVisible(false);
    rows->addWidget(fileRow_);
    rows->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBehavior::apply(scroll, Qt::Vertical, ScrollBehaviorOptions{false});
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns this property on for the widget it takes, so it has to be
    // switched off after that call, not before.
    form->setAutoFillBackground(false);

    auto* fab = new CommonFloatingActionButton(QStringLiteral("save"), editTexts().save());
    connect(fab, &QAbstractButton::clicked, this, [this] { (void)handleConfirm(); });
    save_ = fab;
    auto* floating = new FloatLayout(new FloatWrapper(fab), scroll);
    // Leaving the page is routed through handleBack(), which can hold it open for unsaved file
    // content.
    auto* scope = new CommonPopScope(floating, [this](QWidget*) { return handleBack(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    // Comes last because it may fill fileDesc_ and show fileRow_, which must exist by then.
    updateFileInfo();
}

// Runs however the page goes, after a save or after leaving without one. The container may already
// be destroyed by then, so it is reached through a QPointer and tested.
EditProfileView::~EditProfileView() {
    QPointer<StateContainer> container = container_;
    guarded("EditProfileView.dispose", [&] {
        if (container) container->holder(setupActionProvider).autoApplyProfile();
    });
}

std::optional<QString> EditProfileView::validateName(const QString& text) {
    if (text.isEmpty()) return editTexts().profileNameNullValidationDesc();
    return std::nullopt;
}

std::optional<QString> EditProfileView::validateUrl(const QString& text) {
    if (text.isEmpty()) return editTexts().profileUrlNullValidationDesc();
    // Reached only for a non-empty text, so an empty field gets its own message rather than the
    // one for a malformed URL.
    if (!StringExtension::isUrl(text.toStdString())) return editTexts().profileUrlInvalidValidationDesc();
    return std::nullopt;
}

std::optional<QString> EditProfileView::validateInterval(const QString& text) {
    if (text.isEmpty()) return editTexts().profileAutoUpdateIntervalNullValidationDesc();
    bool ok = false;
    // Conversion fails for anything but a whole number that fits 64 bits: "1.5" is refused through
    // ok, "-5" through the range test.
    const qlonglong minutes = text.toLongLong(&ok);
    // Zero or a negative interval would update the profile on every pass.
    if (!ok || minutes <= 0) return editTexts().profileAutoUpdateIntervalInvalidValidationDesc();
    return std::nullopt;
}

// Changes only the view's own state; the profile gets the value in buildProfile(). Setting the
// current value again does nothing.
void EditProfileView::setAutoUpdate(bool value) {
    if (value == autoUpdate_) return;
    autoUpdate_ = value;
    // The delegate carries the switch's value, so a new one is handed over for the row to show the
    // change.
    if (autoUpdateRow_) autoUpdateRow_->setDelegate(SwitchDelegate{value, [this](bool v) { setAutoUpdate(v); }});
    if (interval_) interval_->setVisible(value);
}

// A missing file leaves fileInfo_ empty, which also keeps acceptContent() from describing or
// showing the row later.
void EditProfileView::updateFileInfo() {
    const QFileInfo info(appPath().getProfilePath(profile_.id));
    if (!info.exists()) return;
    fileInfo_ = FileInfo{info.size(), DateTime::fromMillisecondsSinceEpoch(info.lastModified().toMSecsSinceEpoch())};
    showFileInfo();
}

void EditProfileView::showFileInfo() {
    if (!fileInfo_) return;
    fileDesc_->setText(QString::fromStdString(FileInfoExt::getDesc(*fileInfo_)));
    fileRow_->setVisible(true);
}

// Keeps the bytes in memory only; the file on disk is untouched until handleConfirm(). The
// description already changes, so 2048 accepted bytes show as that size with the present time.
// Empty bytes still count as new content, because the tests ask whether newContent_ is set, not
// whether it holds anything.
void EditProfileView::acceptContent(const QByteArray& bytes) {
    newContent_ = bytes;
    if (fileInfo_) {
        fileInfo_ = FileInfo{bytes.size(), DateTime::now()};
        showFileInfo();
    }
}

bool EditProfileView::validateForm() {
    bool valid = name_->validate();
    // validate() stands left of && so that it runs even after an earlier failure; the other way
    // round, a bad name would keep the URL's message from appearing.
    if (url_) valid = url_->validate() && valid;
    // A hidden interval is not checked, otherwise a save could be blocked by a message nobody
    // sees.
    if (interval_ && autoUpdate_) valid = interval_->validate() && valid;
    return valid;
}

// Starts from the stored profile, so whatever the form does not edit, such as the id, is carried
// over unchanged.
Profile EditProfileView::buildProfile() const {
    Profile next = profile_;
    next.label = name_->text().toStdString();
    if (url_) next.url = url_->text().toStdString();
    next.autoUpdate = autoUpdate_;
    // The interval is read even while automatic update is off: a valid 30 left in the hidden field
    // is stored as 30 minutes.
    if (interval_) {
        bool ok = false;
        const qlonglong minutes = interval_->text().toLongLong(&ok);
        // A hidden field that holds no valid interval keeps the stored one.
        if (ok && minutes > 0) next.autoUpdateDuration = std::chrono::minutes(minutes);
    }
    return next;
}

// Uses the stored profile, so a name typed but not yet saved does not appear in the editor's
// title.
QString EditProfileView::displayLabel() const { return QString::fromStdString(profile_.realLabel()); }

void EditProfileView::close() {
    // Closing happens once. A second confirm that finishes later would otherwise pop the page
    // underneath; the flag is never reset.
    if (closing_) return;
    closing_ = true;
    if (auto* navigator = Navigator::of(this)) navigator->pop();
}

// Validation comes first, so the fields show their messages and nothing is stored or closed when
// one fails.
QFuture<void> EditProfileView::handleConfirm() {
    if (!validateForm() || !container_) return readyVoid();
    Profile next = buildProfile();
    const bool urlChanged = next.url != profile_.url;
    StateContainer* container = container_.data();

    if (!newContent_) {
        if (urlChanged) {
            // The delayed job holds the container and a copy of the profile, never the view:
            // close() follows at once, and the page can be gone before the delay ends. On this
            // path the edited record, name included, goes only to updateProfile().
            QPointer<StateContainer> alive(container);
            Scheduler& scheduler = deps_.scheduler ? *deps_.scheduler : uiScheduler();
            (void)scheduler.schedule(kUpdateDelay, [alive, next] {
                if (!alive) return;
                StateContainer* c = alive.data();
                (void)globalState().safeRun<void>([c, next] { return c->holder(profilesActionProvider).updateProfile(next); });
            });
        } else {
            container->holder(profilesActionProvider).putProfile(next);
        }
        close();
        return readyVoid();
    }

    QPointer<EditProfileView> self(this);
    // Copied because newContent_ may be replaced while the question below is still open; what is
    // saved is what was there when the save began.
    const QByteArray content = *newContent_;
    QFuture<bool> keepAutoUpdate = QtFuture::makeReadyFuture(true);
    // The question only makes sense where an automatic update could later overwrite the content
    // supplied by hand.
    if (!next.url.empty() && autoUpdate_) {
        try {
            // The answer is inverted into "keep": only an explicit yes turns automatic update off,
            // while a refusal or a dismissed dialog leaves it on.
            keepAutoUpdate = globalState()
                                 .showMessage(editTexts().profileHasUpdate().toStdString(), editTexts().tip().toStdString())
                                 .then([](const std::optional<bool>& answer) { return answer != std::optional<bool>(true); });
        } catch (...) {
            keepAutoUpdate = QtFuture::makeReadyFuture(true);
        }
    }
    // The application object is the context instead of the view, because a destroyed context
    // cancels the continuation. Each step checks the view itself, and unwrap() flattens the future
    // that the first step returns.
    return keepAutoUpdate
        .then(QCoreApplication::instance(),
              [self, next, content](bool keep) mutable -> QFuture<Profile> {
                  if (!self || !self->container_) return failedFuture<Profile>(std::make_exception_ptr(std::runtime_error("closed")));
                  if (!keep) next.autoUpdate = false;
                  ProfileFiles* files = self->container_->read(servicesProvider)->profileFiles;
                  if (!files) throw std::logic_error("no profile files were handed in");
                  return files->saveFile(next, content);
              })
        .unwrap()
        .then(QCoreApplication::instance(), [self](QFuture<Profile> saved) {
            if (!self) return;
            try {
                // result() rethrows whatever failed earlier in the chain, so storing the record
                // and closing happen only after a successful save. For this the continuation takes
                // the future, not its value.
                const Profile stored = saved.result();
                if (!self || !self->container_) return;
                // The record put is the one saveFile() returned, not the one built from the form.
                self->container_->holder(profilesActionProvider).putProfile(stored);
                self->close();
            } catch (...) {
                // The core refused the new content: nothing is stored and the
                // page stays open with the reason.
                const std::string reason = ErrorSink::describe(std::current_exception());
                guarded("EditProfileView.save", [&] { (void)globalState().showMessage(reason, editTexts().tip().toStdString()); });
            }
        });
}

// Only new file content raises the question; a changed name or URL alone is dropped without
// asking.
QFuture<bool> EditProfileView::handleBack() {
    if (!newContent_) return QtFuture::makeReadyFuture(true);
    QPointer<EditProfileView> self(this);
    QFuture<std::optional<bool>> asked;
    try {
        asked = globalState().showMessage(editTexts().fileIsUpdate().toStdString(), editTexts().tip().toStdString());
    } catch (...) {
        // When the question cannot even be asked, leaving is allowed, so the user is not locked
        // into the page.
        return QtFuture::makeReadyFuture(true);
    }
    return asked.then(QCoreApplication::instance(), [self](const std::optional<bool>& answer) {
        // After a yes the page must stay for now: handleConfirm() closes it once the save
        // succeeds, and keeps it open if a field is invalid or the content is refused. Any other
        // answer leaves and discards the content.
        if (answer == std::optional<bool>(true) && self) {
            (void)self->handleConfirm();
            return false;
        }
        return true;
    });
}

QFuture<void> EditProfileView::uploadProfileFile() {
    if (!container_) return readyVoid();
    FilePicker* picker = container_->read(servicesProvider)->picker;
    QPointer<EditProfileView> self(this);
    return globalState()
        .safeRun<std::optional<PickedFile>>([picker] {
            // Thrown inside safeRun() so that a missing picker takes the same path as a picker
            // that fails.
            if (!picker) throw std::logic_error("no file picker was handed in");
            return picker->pickerFile();
        })
        .then(QCoreApplication::instance(), [self](const std::optional<std::optional<PickedFile>>& picked) {
            // Three layers can be empty: the guarded call gave no result, no file was picked, or
            // the file came without bytes. In each case the earlier content stays.
            if (!self || !picked || !*picked || !(*picked)->bytes) return;
            self->acceptContent(*(*picked)->bytes);
        });
}

QFuture<void> EditProfileView::editProfileFile() {
    // The file is read once. Later openings start from the text the editor last returned, which
    // may not be on disk yet. If the file cannot be opened, loadedText_ stays unset and the editor
    // starts empty.
    if (!loadedText_) {
        QFile file(appPath().getProfilePath(profile_.id));
        if (file.open(QIODevice::ReadOnly)) loadedText_ = QString::fromUtf8(file.readAll());
    }
    EditorPageParams params;
    params.title = displayLabel();
    params.content = loadedText_.value_or(QString());
    params.languages = {Language::yaml};
    params.allowImport = false;
    params.titleEditable = false;
    QPointer<EditProfileView> self(this);
    params.onSave = [self](QWidget* context, const QString&, const QString& text) {
        if (self) (void)self->handleSaveEdit(context, text);
    };
    params.onPop = [self](QWidget* context, const QString&, const QString& text) -> QFuture<bool> {
        if (!self) return QtFuture::makeReadyFuture(true);
        return self->handleEditorPop(context, text);
    };
    EditorPageServices services;
    services.notice = [](const QString& text) { globalState().showNotifier(text.toStdString()); };
    auto* page = new EditorPage(std::move(params), std::move(services));
    return BaseNavigator::push<QString>(this, page).then(QCoreApplication::instance(),
                                                         [self](const std::optional<QString>& text) {
                                                             // A text arrives only when handleSaveEdit() popped
                                                             // the editor with one; a plain back gives none and
                                                             // changes nothing.
                                                             if (!self || !text) return;
                                                             // The accepted text becomes the baseline against
                                                             // which handleEditorPop() looks for changes at the
                                                             // next opening.
                                                             self->loadedText_ = *text;
                                                             self->acceptContent(text->toUtf8());
                                                         });
}

// Three outcomes of the check are kept apart: no result means it failed, a non-empty string is the
// core's objection, and an empty string is acceptance. The future gives true for the last alone.
QFuture<bool> EditProfileView::handleSaveEdit(QWidget* context, const QString& text) {
    if (!container_) return QtFuture::makeReadyFuture(false);
    CoreOperations* core = container_->read(servicesProvider)->core;
    QPointer<QWidget> editor(context);
    SafeRunOptions options;
    options.silence = false;
    const QByteArray data = text.toUtf8();
    return globalState()
        .safeRun<std::string>(
            [core, data] {
                if (!core) throw std::logic_error("no core was handed in");
                return core->validateConfigWithData(data);
            },
            std::move(options))
        .then(QCoreApplication::instance(), [editor, text](const std::optional<std::string>& objection) {
            // A failed or unanswered check has been shown; the text is not
            // taken as valid and the editor stays.
            if (!objection) return false;
            if (!objection->empty()) {
                guarded("EditProfileView.validate", [&] { (void)globalState().showMessage(*objection, editTexts().tip().toStdString()); });
                return false;
            }
            if (editor) {
                // The popped value is what the push in editProfileFile() receives as its result.
                // The check is asynchronous, so the editor may already be gone, and then there is
                // nothing to pop.
                if (auto* navigator = Navigator::of(editor)) navigator->pop(QVariant(text));
            }
            return true;
        });
}

QFuture<bool> EditProfileView::handleEditorPop(QWidget* context, const QString& text) {
    if (loadedText_ && text == *loadedText_) return QtFuture::makeReadyFuture(true);
    // With no text loaded the editor began empty, so an empty text means nothing was changed.
    if (!loadedText_ && text.isEmpty()) return QtFuture::makeReadyFuture(true);
    QPointer<EditProfileView> self(this);
    QPointer<QWidget> editor(context);
    QFuture<std::optional<bool>> asked;
    try {
        asked = globalState().showMessage(editTexts().hasCacheChange().toStdString(), displayLabel().toStdString());
    } catch (...) {
        return QtFuture::makeReadyFuture(true);
    }
    return asked.then(QCoreApplication::instance(), [self, editor, text](const std::optional<bool>& answer) {
        // Only an explicit yes saves. It answers false because handleSaveEdit() pops the editor
        // itself once the core accepts the text; a refused text leaves it open. Any other answer
        // closes the editor and loses the edit.
        if (answer != std::optional<bool>(true) || !editor || !self) return true;
        (void)self->handleSaveEdit(editor, text);
        return false;
    });
}

}  // namespace tessarin
