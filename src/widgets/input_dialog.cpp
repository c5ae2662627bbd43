/*
 * Builds the dialogs that ask for one text, or for a key and a value, and opens them on the root
 * navigator. A constructor turns its options into fields, stacks them in a column and routes both
 * the button and the field's submitted signal to submit(). That method validates first and then
 * closes with a QVariant, whose type must match the one the show function pushes the route with. A
 * future that yields none means there is no answer, which is different from an empty text.
 */
#include "widgets/input_dialog.h"

#include "l10n/l10n.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kRunSpacing = 16;
constexpr int kAddFieldMaxLines = 3;

// The fields stacked with the run spacing between them; the column's height
// follows theirs.
class FieldColumn final : public QWidget {
public:
    // The fields become children of the column, so Qt deletes them with it; fields_ only keeps
    // their order. The size policy must announce height-for-width, or a parent layout would not
    // ask for the height at its actual width.
    explicit FieldColumn(std::vector<DialogField*> fields) : fields_(std::move(fields)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        for (auto* f : fields_) f->setParent(this);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        int h = 0;
        for (auto* f : fields_) h += f->heightForWidth(width);
        // Gaps lie only between fields: heights of 56 and 80 give 56 + 80 + 16 = 152, and a single
        // field adds no gap. Both dialogs pass at least one field, so the count less one is never
        // negative.
        return h + kRunSpacing * (int(fields_.size()) - 1);
    }
    [[nodiscard]] QSize sizeHint() const override { return {300, heightForWidth(300)}; }

protected:
    // Uses the same heights and gap as heightForWidth, so the last field ends at the column's
    // bottom edge: heights of 56 and 80 start at 0 and 72 and end at 152. Change the two together.
    void resizeEvent(QResizeEvent*) override {
        int y = 0;
        for (auto* f : fields_) {
            const int h = f->heightForWidth(width());
            f->setGeometry(0, y, width(), h);
            y += h + kRunSpacing;
        }
    }

private:
    std::vector<DialogField*> fields_;
};

const AppLocalizations* texts() {
    return AppLocalizations::current().get();
}
// The English text stands in while there are no current localizations. Button labels are looked up
// once, at construction, whereas the validators below look up their text at each check.
QString localized(QString (AppLocalizations::*member)() const, const char* english) {
    if (const auto* l = texts()) return (l->*member)();
    return QString::fromUtf8(english);
}

// The field's own validator first, then the empty check.
TextValidator requiredValidator(const form::Field& field, QString (AppLocalizations::*name)() const,
                                const char* englishName) {
    // Copied because the returned function outlives the constructor's field parameter. englishName
    // is kept as a bare pointer, so it must be a string literal or live as long.
    auto own = field.validator;
    return [own, name, englishName](const QString& text) -> std::optional<QString> {
        if (own) {
            if (auto message = own(text.toStdString())) return QString::fromStdString(*message);
        }
        // Reached only when the field's own validator is absent or accepts the text. Text made of
        // spaces is not empty and passes.
        if (text.isEmpty()) {
            const QString what = localized(name, englishName);
            if (const auto* l = texts()) return l->emptyTip(what);
            return QStringLiteral("%1 cannot be empty").arg(what);
        }
        return std::nullopt;
    };
}

}  // namespace

// --- InputDialog ------------------------------------------------------------------------

InputDialog::InputDialog(InputDialogOptions options, QWidget* parent)
    : CommonDialog(options.title, std::nullopt, parent), options_(std::move(options)) {
    // Reads options_ because the parameter has already been moved from; the base class,
    // initialised earlier, took its copy of the title before that.
    DialogFieldOptions field;
    field.text = options_.value;
    field.label = options_.labelText.value_or(QString());
    field.hint = options_.hintText.value_or(QString());
    field.suffix = options_.suffixText.value_or(QString());
    field.maxLength = options_.maxLength;
    field.counterLength = options_.counterLength;
    field.minLines = minLines;
    field.maxLines = maxLines;
    field.validator = options_.validator;
    field.mode = options_.mode;
    field_ = new DialogField(std::move(field));
    field_->editor()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    auto* column = new FieldColumn({field_});
    setContent(column);
    // The column's height follows the field's, so its old size hint is invalidated before the
    // dialog lays itself out again.
    connect(field_, &DialogField::heightChanged, this, [this, column] {
        column->updateGeometry();
        relayout();
    });
    connect(field_, &DialogField::submitted, this, &InputDialog::submit);

    offersReset_ = options_.resetValue && field_->text() != *options_.resetValue;
    // Without Cancel, Reset is built even when the text already equals the reset value, because a
    // later edit may call for it; until then it is just hidden. With Cancel, the choice made here
    // stays fixed.
    if (offersReset_ || (!options_.offerCancel && options_.resetValue)) {
        first_ = new TextButton(localized(&AppLocalizations::reset, "Reset"));
        // Both ways into this branch require a reset value, so the dereference holds. Closing
        // directly skips submit() and its validation.
        connect(first_, &TextButton::clicked, this, [this] { closeWith(QVariant(*options_.resetValue)); });
        if (!options_.offerCancel) {
            connect(field_->editor(), &QPlainTextEdit::textChanged, this, [this] {
                offersReset_ = field_->text() != *options_.resetValue;
                first_->setVisible(offersReset_);
            });
        }
    } else if (options_.offerCancel) {
        first_ = new TextButton(localized(&AppLocalizations::cancel, "Cancel"));
        connect(first_, &TextButton::clicked, this, [this] { closeWith(std::nullopt); });
    }
    submit_ = new TextButton(localized(&AppLocalizations::submit, "Submit"));
    connect(submit_, &TextButton::clicked, this, &InputDialog::submit);
    if (first_) setActions({first_, submit_});
    else setActions({submit_});
    // Shown by setActions; hidden again while the text is the default.
    if (first_ && !options_.offerCancel) first_->setVisible(offersReset_);
}

// Without Cancel, an empty text is ignored before validation, so this call shows no message. With
// Cancel, an empty text goes to the validator and can be a valid answer.
void InputDialog::submit() {
    if (!options_.offerCancel && field_->text().isEmpty()) return;
    if (!field_->validate()) return;
    closeWith(QVariant(field_->text()));
}

// --- AddDialog --------------------------------------------------------------------------

AddDialog::AddDialog(QString title, std::optional<form::Field> keyField, form::Field valueField, QWidget* parent)
    : CommonDialog(std::move(title), std::nullopt, parent) {
    std::vector<DialogField*> fields;
    // Without a key field key_ stays null, and submit() relies on that to choose the type of its
    // result.
    if (keyField) {
        DialogFieldOptions key;
        key.text = QString::fromStdString(keyField->value);
        key.label = QString::fromStdString(keyField->label);
        key.maxLines = kAddFieldMaxLines;
        key.validator = requiredValidator(*keyField, &AppLocalizations::key, "Key");
        key_ = new DialogField(std::move(key));
        fields.push_back(key_);
    }
    DialogFieldOptions value;
    value.text = QString::fromStdString(valueField.value);
    value.label = QString::fromStdString(valueField.label);
    value.maxLines = kAddFieldMaxLines;
    value.validator = requiredValidator(valueField, &AppLocalizations::value, "Value");
    value_ = new DialogField(std::move(value));
    fields.push_back(value_);
    auto* column = new FieldColumn(fields);
    setContent(column);
    for (auto* f : fields) {
        connect(f, &DialogField::heightChanged, this, [this, column] {
            column->updateGeometry();
            relayout();
        });
    }
    // Only the value field's submitted signal confirms the dialog; the key field's is not
    // connected here.
    connect(value_, &DialogField::submitted, this, &AddDialog::submit);
    confirm_ = new TextButton(localized(&AppLocalizations::confirm, "Confirm"));
    connect(confirm_, &TextButton::clicked, this, &AddDialog::submit);
    setActions({confirm_});
}

void AddDialog::submit() {
    // Both fields show their messages, not only the first failing one.
    const bool keyOk = !key_ || key_->validate();
    const bool valueOk = value_->validate();
    if (!keyOk || !valueOk) return;
    // A pair answers showAddKeyValueDialog and a plain string answers showAddDialog.
    if (key_) {
        closeWith(QVariant::fromValue(std::pair<QString, QString>(key_->text(), value_->text())));
    } else {
        closeWith(QVariant(value_->text()));
    }
}

// --- showing ----------------------------------------------------------------------------

namespace {
// T must be the type the dialog passes to closeWith.
template <typename T>
QFuture<std::optional<T>> showOnRoot(QWidget* context, QWidget* dialog, bool filter) {
    auto* root = Navigator::rootOf(context);
    // With no root navigator no route takes the dialog, so it is deleted here. The caller gets a
    // finished future holding none, just as after Cancel.
    if (!root) {
        delete dialog;
        return QtFuture::makeReadyFuture(std::optional<T>());
    }
    return root->push<T>(std::make_unique<DialogRoute>(dialog, filter));
}
}  // namespace

QFuture<std::optional<QString>> showInputDialog(QWidget* context, InputDialogOptions options, bool filter) {
    return showOnRoot<QString>(context, new InputDialog(std::move(options)), filter);
}

QFuture<std::optional<QString>> showAddDialog(QWidget* context, QString title, form::Field valueField) {
    return showOnRoot<QString>(context, new AddDialog(std::move(title), std::nullopt, std::move(valueField)), true);
}

QFuture<std::optional<std::pair<QString, QString>>> showAddKeyValueDialog(QWidget* context, QString title,
                                                                        form::Field keyField, form::Field valueField) {
    return showOnRoot<std::pair<QString, QString>>(
        context, new AddDialog(std::move(title), std::move(keyField), std::move(valueField)), true);
}

}  // namespace tessarin
