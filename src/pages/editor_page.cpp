#include "pages/editor_page.h"

#include "common/error_sink.h"
#include "common/format.h"
#include "common/text_ops.h"
#include "l10n/l10n.h"
#include "models/view_items.h"
#include "pages/scaffold.h"
#include "widgets/text_field.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/code_editor.h"
#include "widgets/find_panel.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/loading.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"
#include "widgets/popup.h"
#include "widgets/switchers.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QValidator>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QVBoxLayout>

#include <stdexcept>

namespace tessarin {
namespace {

const AppLocalizations* texts(const QObject* context) { return AppLocalizations::maybeOf(context); }

PopupMenuItemData menuItem(std::string label, std::function<void()> action = {},
                           std::optional<IconName> icon = std::nullopt) {
    PopupMenuItemData item;
    item.label = std::move(label);
    item.onPressed = std::move(action);
    item.icon = std::move(icon);
    return item;
}

// Caps what the user types into the title, not the title itself: a stored
// label longer than the cap stays whole, and typing only ever stops at it.
class TitleCap final : public QValidator {
public:
    TitleCap(int limit, const QString& current, QObject* parent) : QValidator(parent), limit_(limit), current_(current) {}
    State validate(QString& input, int& pos) const override {
        const qsizetype before = current_.size();
        if (input.size() <= limit_ || input.size() <= before) return Acceptable;
        // What was just put in ends at the cursor; its part past the room goes.
        const qsizetype room = std::max<qsizetype>(0, limit_ - before);
        const qsizetype cut = std::min<qsizetype>(input.size() - before - room, pos);
        input.remove(pos - cut, cut);
        pos -= int(cut);
        return Acceptable;
    }

private:
    int limit_;
    const QString& current_;
};

// Fills its area with the surface colour behind a centred loading star.
class LoadingCover final : public QWidget {
public:
    LoadingCover(FrameClock* clock, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        auto* star = new CommonCircleLoading(this, clock);
        star->setFixedSize(EditorPageStyle::loadingBox, EditorPageStyle::loadingBox);
        layout->addWidget(star, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), currentTheme().colors.surface); }
};

// Keeps the editor filling the body and the cover over it.
class EditorBody final : public QWidget {
public:
    EditorBody(QWidget* editor, QWidget* cover, QWidget* parent = nullptr)
        : QWidget(parent), editor_(editor), cover_(cover) {
        editor->setParent(this);
        cover->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        editor_->setGeometry(rect());
        cover_->setGeometry(rect());
        cover_->raise();
    }

private:
    QWidget* editor_;
    QWidget* cover_;
};

}  // namespace

std::optional<QString> importUrlMessage(const QString& value) {
    const auto* l10n = texts(nullptr);
    const QString word = l10n ? l10n->url() : QStringLiteral("URL");
    if (value.isEmpty()) return l10n ? l10n->emptyTip(word) : word + QStringLiteral(" cannot be empty");
    if (!StringExtension::isUrl(value.toStdString()))
        return l10n ? l10n->urlTip(word) : word + QStringLiteral(" must be a url");
    return std::nullopt;
}

QString decodeUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The file is not valid UTF-8 text");
    return text;
}

namespace {

std::function<QFuture<QString>(const QString&, std::shared_ptr<CancelToken>)>& installedFetchText() {
    static std::function<QFuture<QString>(const QString&, std::shared_ptr<CancelToken>)> fetch;
    return fetch;
}

}  // namespace

QFuture<std::optional<QString>> askTextWithInputDialog(QWidget* context, const QString& title, const QString& label,
                                                       std::function<std::optional<QString>(const QString&)> validator) {
    InputDialogOptions options;
    options.title = title;
    options.labelText = label;
    options.validator = std::move(validator);
    options.mode = ValidationMode::onUserInteraction;
    return showInputDialog(context, std::move(options));
}

void installEditorFetchText(
    std::function<QFuture<QString>(const QString& url, std::shared_ptr<CancelToken> token)> fetch) {
    installedFetchText() = std::move(fetch);
}

EditorPage::EditorPage(EditorPageParams params, EditorPageServices services, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), services_(std::move(services)), readOnly_(!params_.onSave) {
    // Without its own, the page asks and downloads the way the application does.
    if (!services_.askText) services_.askText = askTextWithInputDialog;
    if (!services_.fetchText) services_.fetchText = installedFetchText();
    if (!services_.scheduler) {
        ownScheduler_ = std::make_unique<QtScheduler>();
        services_.scheduler = ownScheduler_.get();
    }
    const Theme& theme = currentTheme();
    const std::optional<Language> language =
        params_.languages.empty() ? std::nullopt : std::optional<Language>(params_.languages.front());
    editor_ = new CodeEditor(language, readOnly_, NumExt::ap(theme.text.bodyLarge.size), *services_.scheduler);
    findPanel_ = new FindPanel(editor_->find(), services_.isMobileView);
    editor_->setFindPanel(findPanel_, findPanel_);
    connect(findPanel_, &FindPanel::heightChanged, editor_, &CodeEditor::updatePanelRoom);
    {
        loading_ = true;
        heldContent_ = CodeEditor::heldForm(params_.content.value_or(QString()));
        editor_->loadText(params_.content.value_or(QString()));
        loading_ = false;
    }

    // The bar: back, the title field, save, the menu.
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(SpacingTokens::xs, SpacingTokens::xs, SpacingTokens::xs, SpacingTokens::xs);
    row->setSpacing(0);
    auto* back = new CommonIconButton(IconButtonRole::standard, QStringLiteral("arrow_back"), bar);
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (auto* navigator = Navigator::of(this)) navigator->maybePop();
    });
    row->addWidget(back);
    row->addSpacing(SpacingTokens::xs);
    fullTitle_ = params_.title;
    titleField_ = new QLineEdit(params_.title, bar);
    titleField_->setObjectName(QStringLiteral("editorTitle"));
    NoInputBorder::apply(*titleField_);
    titleField_->setValidator(new TitleCap(EditorPageStyle::titleMaxLength, fullTitle_, titleField_));
    titleField_->setFont(theme.text.titleLarge.font());
    titleField_->setEnabled(params_.titleEditable);
    titleField_->installEventFilter(this);
    if (const auto* l10n = texts(this)) titleField_->setPlaceholderText(l10n->unnamed());
    QPalette palette = titleField_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.colors.onSurfaceVariant);
    titleField_->setPalette(palette);
    row->addWidget(titleField_, 1);
    QList<QWidget*> actions;
    if (!readOnly_) {
        saveButton_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("save"), bar);
        connect(saveButton_, &QAbstractButton::clicked, this, [this] {
            if (params_.onSave && canSave()) params_.onSave(this, titleText(), text());
        });
        actions.push_back(saveButton_);
    }
    menu_ = new CommonPopupBox(
        [this](const CommonPopupBox::Open& open) -> QWidget* {
            auto* button = new CommonIconButton(IconButtonRole::standard, IconNames::more);
            connect(button, &QAbstractButton::clicked, this, [this, open] {
                open(QPoint(0, findPanel_->isMobileView() ? 0 : EditorPageStyle::menuShiftWide));
            });
            return button;
        },
        [this] { return new CommonPopupMenu(buildMenu(), nullptr, services_.clock); }, bar, services_.clock);
    actions.push_back(menu_);
    for (QWidget* action : genActions(actions)) {
        action->setParent(bar);
        row->addWidget(action);
    }

    cover_ = new FadeBox(nullptr, services_.clock);
    auto* body = new EditorBody(editor_, cover_);
    ScaffoldOptions options;
    options.customBar = bar;
    scaffold_ = new CommonScaffold(body, std::move(options), nullptr, services_.clock);
    QPointer<EditorPage> self(this);
    auto* scope = new CommonPopScope(scaffold_, [self](QWidget*) -> QFuture<bool> {
        if (!self) return QtFuture::makeReadyFuture(false);
        return self->handlePop();
    }, this);
    scope_ = scope;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    watchDocument();
    // Undo and redo of a long import show another document.
    connect(editor_, &CodeEditor::documentSwapped, this, [this] {
        watchDocument();
        if (!loading_) edited_ = true;
        textChanged();
    });
    connect(editor_, &CodeEditor::filled, this, &EditorPage::textChanged);
    connect(editor_, &QPlainTextEdit::undoAvailable, this, &EditorPage::changed);
    connect(editor_, &QPlainTextEdit::redoAvailable, this, &EditorPage::changed);
    connect(editor_, &CodeEditor::historyChanged, this, &EditorPage::changed);
    connect(editor_, &QPlainTextEdit::selectionChanged, this, [this] {
        if (contextRoute_ && !editor_->textCursor().hasSelection()) closeContextMenu();
    });
    connect(editor_, &CodeEditor::contextMenuRequested, this, &EditorPage::openContextMenu);
    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& title) {
        // A title that cannot be edited shows elided; the whole one stays here.
        if (titleField_->isEnabled()) fullTitle_ = title;
        textChanged();
    });
    showTitle();
    rebuildCover();
    textChanged();
}

EditorPage::~EditorPage() {
    // Closing the page cancels a running import.
    token_->cancel();
    closeContextMenu();
    // The editor's highlighter and find cancel their timers on the scheduler,
    // which may be ours: the widgets go first.
    delete scope_;
}

void EditorPage::watchDocument() {
    disconnect(documentConnection_);
    revision_ = editor_->document()->revision();
    documentConnection_ = connect(editor_->document(), &QTextDocument::contentsChange, this, [this] {
        // The highlighter's format changes keep the revision.
        const int revision = editor_->document()->revision();
        if (revision == revision_) return;
        revision_ = revision;
        // A long text's later slices are the load too.
        if (!loading_ && !editor_->isFilling()) edited_ = true;
        textChanged();
    });
}

QString EditorPage::text() const { return editor_->text(); }

QString EditorPage::titleText() const { return fullTitle_; }

void EditorPage::showTitle() {
    if (titleField_->isEnabled()) {
        if (titleField_->text() != fullTitle_) titleField_->setText(fullTitle_);
        return;
    }
    const QMargins margins = titleField_->textMargins();
    // The line edit keeps a couple of pixels free on either side of its text.
    const int room = titleField_->contentsRect().width() - margins.left() - margins.right() - 4;
    const QString shown = titleField_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, std::max(0, room));
    if (titleField_->text() != shown) titleField_->setText(shown);
    titleField_->setCursorPosition(0);
}

bool EditorPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == titleField_ && event->type() == QEvent::Resize) showTitle();
    return QWidget::eventFilter(watched, event);
}

bool EditorPage::canSave() const {
    if (titleText() != params_.title) return true;
    // The content as the editor holds it: "\r\n" line ends are one break.
    const QString& reference = heldContent_;
    // Most keystrokes change the length: no copy of a large text for those.
    if (editor_->textLength() != reference.size()) return true;
    return text() != reference;
}

void EditorPage::textChanged() {
    if (saveButton_) saveButton_->setEnabled(canSave());
    emit changed();
}

void EditorPage::rebuildCover() {
    const bool loading = isLoading();
    if (loading == (cover_->currentKey() == QStringLiteral("loading")) && !cover_->currentKey().isEmpty()) return;
    if (loading) {
        cover_->setChild(new LoadingCover(services_.clock), QStringLiteral("loading"));
    } else {
        auto* empty = new QWidget;
        empty->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover_->setChild(empty, QStringLiteral("content"));
    }
    cover_->setAttribute(Qt::WA_TransparentForMouseEvents, !loading);
}

void EditorPage::setParams(EditorPageParams params) {
    const std::optional<QString> previous = params_.content;
    // The title and read-only state stay as created.
    params.title = params_.title;
    params.onSave = readOnly_ ? nullptr : (params.onSave ? params.onSave : params_.onSave);
    params_ = std::move(params);
    heldContent_ = CodeEditor::heldForm(params_.content.value_or(QString()));
    titleField_->setEnabled(params_.titleEditable);
    showTitle();
    if (params_.content && params_.content != previous) {
        if (!edited_) {
            // A later load: one step, and no undo back to the loading state.
            loading_ = true;
            editor_->loadText(*params_.content);
            loading_ = false;
            edited_ = false;
        }
    }
    rebuildCover();
    textChanged();
}

void EditorPage::setMobileView(bool mobile) {
    services_.isMobileView = mobile;
    findPanel_->setMobileView(mobile);
}

std::vector<PopupMenuItemData> EditorPage::buildMenu() {
    const auto* l10n = texts(this);
    auto label = [&](QString (AppLocalizations::*text)() const, const char* fallback) {
        return (l10n ? (l10n->*text)() : QString::fromLatin1(fallback)).toStdString();
    };
    QPointer<EditorPage> self(this);
    std::vector<PopupMenuItemData> items;
    items.push_back(menuItem(label(&AppLocalizations::search, "Search"), [self] {
        if (self) self->handleSearch();
    }, "search"));
    PopupMenuItemData undo = menuItem(label(&AppLocalizations::undo, "Undo"), {}, "undo");
    // Not while a long text fills: the step is not complete yet.
    if (editor_->canUndo())
        undo.onPressed = [self] {
            if (self) self->editor_->undo();
        };
    items.push_back(undo);
    PopupMenuItemData redo = menuItem(label(&AppLocalizations::redo, "Redo"), {}, "redo");
    if (editor_->canRedo())
        redo.onPressed = [self] {
            if (self) self->editor_->redo();
        };
    items.push_back(redo);
    if (params_.allowImport && !readOnly_) {
        PopupMenuItemData fetch = menuItem(label(&AppLocalizations::externalFetch, "External fetch"), {}, "arrow_downward");
        fetch.subItems.push_back(menuItem(label(&AppLocalizations::importUrl, "Import from URL"), [self] {
            if (self) (void)self->handleImportFromUrl();
        }));
        fetch.subItems.push_back(menuItem(label(&AppLocalizations::importFile, "Import from file"), [self] {
            if (self) (void)self->handleImportFromFile();
        }));
        items.push_back(fetch);
    }
    return items;
}

std::vector<EditorPage::MenuEntry> EditorPage::menuEntries() const {
    std::vector<MenuEntry> entries;
    for (const PopupMenuItemData& item : const_cast<EditorPage*>(this)->buildMenu()) {
        MenuEntry entry{QString::fromStdString(item.label), item.enabled(), {}};
        for (const auto& sub : item.subItems) entry.subEntries.push_back(QString::fromStdString(sub.label));
        entries.push_back(std::move(entry));
    }
    return entries;
}

void EditorPage::handleSearch() {
    QLineEdit* input = findPanel_->input();
    QString pattern = input->text();
    if (editor_->selectionWithinOneLine()) pattern = editor_->selectedText();
    {
        const QSignalBlocker quiet(input);
        input->setText(pattern);
    }
    input->selectAll();
    input->setFocus();
    editor_->find().open(pattern);
}

void EditorPage::replaceFromImport(const QString& text) {
    editor_->replaceText(text);
}

void EditorPage::failed(const std::exception_ptr& error) {
    // A failed import keeps the text and tells the user why.
    const QString message = QString::fromStdString(ErrorSink::describe(error));
    if (services_.notice) services_.notice(message);
}

QFuture<void> EditorPage::handleImportFromUrl() {
    if (!services_.askText || !services_.fetchText) return QtFuture::makeReadyFuture();
    const auto* l10n = texts(this);
    const QString title = l10n ? l10n->import() : QStringLiteral("Import");
    const QString label = l10n ? l10n->url() : QStringLiteral("URL");
    QPointer<EditorPage> self(this);
    auto token = token_;
    auto fetchText = services_.fetchText;
    return services_.askText(this, title, label, &importUrlMessage)
        .then(QCoreApplication::instance(),
              [self, token, fetchText](const std::optional<QString>& url) -> QFuture<void> {
                  if (!self || !url || token->isCancelled()) return QtFuture::makeReadyFuture();
                  QFuture<QString> fetched;
                  try {
                      fetched = fetchText(*url, token);
                  } catch (...) {
                      self->failed(std::current_exception());
                      return QtFuture::makeReadyFuture();
                  }
                  return fetched
                      .then(QCoreApplication::instance(),
                            [self](const QString& body) {
                                if (self) self->replaceFromImport(body);
                            })
                      .onFailed(QCoreApplication::instance(), [self, token] {
                          if (self && !token->isCancelled()) self->failed(std::current_exception());
                      });
              })
        .unwrap();
}

QFuture<void> EditorPage::handleImportFromFile() {
    if (!services_.picker) return QtFuture::makeReadyFuture();
    QPointer<EditorPage> self(this);
    QFuture<std::optional<PickedFile>> picked;
    try {
        picked = services_.picker->pickerFile(true);
    } catch (...) {
        failed(std::current_exception());
        return QtFuture::makeReadyFuture();
    }
    return picked
        .then(QCoreApplication::instance(),
              [self](const std::optional<PickedFile>& file) {
                  if (!self || !file) return;
                  self->replaceFromImport(decodeUtf8Strict(file->bytes.value_or(QByteArray())));
              })
        .onFailed(QCoreApplication::instance(), [self] {
            if (self) self->failed(std::current_exception());
        });
}

QFuture<bool> EditorPage::handlePop() {
    if (!params_.onPop) return QtFuture::makeReadyFuture(true);
    // One request at a time: a second Back while the first waits does nothing.
    if (popPending_) return QtFuture::makeReadyFuture(false);
    popPending_ = true;
    QPointer<EditorPage> self(this);
    QFuture<bool> answer;
    try {
        answer = params_.onPop(this, titleText(), text());
    } catch (...) {
        popPending_ = false;
        failed(std::current_exception());
        return QtFuture::makeReadyFuture(false);
    }
    return answer
        .then(QCoreApplication::instance(),
              [self](bool close) {
                  if (!self) return false;
                  self->popPending_ = false;
                  return close;
              })
        .onFailed(QCoreApplication::instance(), [self] {
            if (!self) return false;
            self->popPending_ = false;
            self->failed(std::current_exception());
            return false;
        });
}

QStringList EditorPage::contextMenuLabels() const {
    const auto* l10n = texts(this);
    QStringList labels;
    const bool selection = editor_->textCursor().hasSelection();
    for (ContextEntry entry : contextEntries(selection, editor_->selectsAll(), readOnly_)) {
        switch (entry) {
        case ContextEntry::copy: labels << (l10n ? l10n->copy() : QStringLiteral("Copy")); break;
        case ContextEntry::paste: labels << (l10n ? l10n->paste() : QStringLiteral("Paste")); break;
        case ContextEntry::cut: labels << (l10n ? l10n->cut() : QStringLiteral("Cut")); break;
        case ContextEntry::selectAll: labels << (l10n ? l10n->selectAll() : QStringLiteral("Select all")); break;
        }
    }
    return labels;
}

void EditorPage::openContextMenu(QPoint globalPosition) {
    closeContextMenu();
    const bool selection = editor_->textCursor().hasSelection();
    const auto entries = contextEntries(selection, editor_->selectsAll(), readOnly_);
    const QStringList labels = contextMenuLabels();
    emit contextMenuShown(labels);
    if (entries.empty()) return;
    auto* navigator = Navigator::of(this);
    if (!navigator) return;
    QPointer<CodeEditor> editor(editor_);
    std::vector<PopupMenuItemData> items;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ContextEntry entry = entries[i];
        items.push_back(menuItem(labels[static_cast<int>(i)].toStdString(), [editor, entry] {
                             if (!editor) return;
                             switch (entry) {
                             case ContextEntry::copy: editor->copy(); break;
                             case ContextEntry::paste: editor->paste(); break;
                             case ContextEntry::cut: editor->cut(); break;
                             case ContextEntry::selectAll: editor->selectAll(); break;
                             }
                         }));
    }
    auto* menu = new CommonPopupMenu(std::move(items), nullptr, services_.clock);
    // The card's left edge at the pointer.
    const QPoint at = navigator->mapFromGlobal(globalPosition) + QPoint(menu->sizeHint().width(), 0);
    auto route = std::make_unique<CommonPopupRoute>(menu, at);
    contextRoute_ = route.get();
    navigator->pushRoute(std::move(route));
}

void EditorPage::closeContextMenu() {
    if (!contextRoute_) return;
    if (auto* navigator = contextRoute_->navigator(); navigator && navigator->topRoute() == contextRoute_)
        navigator->pop();
    contextRoute_.clear();
}

}  // namespace tessarin
