#pragma once

#include "models/view_items.h"
#include "widgets/dialog.h"
#include "widgets/dialog_field.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <utility>

namespace tessarin {

class TextButton;

struct InputDialogOptions {
    QString title;
    QString value;
    std::optional<QString> suffixText;
    std::optional<QString> labelText;
    std::optional<QString> resetValue;
    std::optional<QString> hintText;
    TextValidator validator;
    ValidationMode mode = ValidationMode::onUserInteraction;
    std::optional<int> maxLength;
    std::function<int(const QString&)> counterLength;  // characters when unset
    // false: no Cancel; Reset is offered while the text differs from the
    // reset value, and Submit with an empty text does nothing.
    bool offerCancel = true;
};

// One text value. The first action is decided when the dialog opens: Reset
// (closes with the reset value, unchecked) when there is a reset value and
// the text differs from it, else Cancel (closes with none). Submit checks
// the text and closes with it as typed. Without Cancel, Reset follows the
// text as it is edited.
class InputDialog final : public CommonDialog {
    Q_OBJECT
public:
    static constexpr int minLines = 1;
    static constexpr int maxLines = 5;

    explicit InputDialog(InputDialogOptions options, QWidget* parent = nullptr);

    [[nodiscard]] DialogField* field() const { return field_; }
    // Cancel or Reset, whichever the dialog offers; none without either.
    [[nodiscard]] TextButton* firstAction() const { return first_; }
    [[nodiscard]] bool offersReset() const { return offersReset_; }
    [[nodiscard]] TextButton* submitButton() const { return submit_; }
    void submit();

private:
    InputDialogOptions options_;
    DialogField* field_;
    TextButton* first_ = nullptr;
    TextButton* submit_;
    bool offersReset_ = false;
};

// One required text, or a required key and value. A field's own validator
// speaks first; an empty text is then refused with "<key|value> cannot be
// empty" in the current language. Confirm is the only action.
class AddDialog final : public CommonDialog {
    Q_OBJECT
public:
    AddDialog(QString title, std::optional<form::Field> keyField, form::Field valueField, QWidget* parent = nullptr);

    [[nodiscard]] DialogField* keyField() const { return key_; }
    [[nodiscard]] DialogField* valueField() const { return value_; }
    [[nodiscard]] TextButton* confirmButton() const { return confirm_; }
    void submit();

private:
    DialogField* key_ = nullptr;
    DialogField* value_;
    TextButton* confirm_;
};

// Shown on the root navigator of `context` through the common dialog route.
QFuture<std::optional<QString>> showInputDialog(QWidget* context, InputDialogOptions options, bool filter = true);
QFuture<std::optional<QString>> showAddDialog(QWidget* context, QString title, form::Field valueField);
QFuture<std::optional<std::pair<QString, QString>>> showAddKeyValueDialog(QWidget* context, QString title,
                                                                        form::Field keyField, form::Field valueField);

}  // namespace tessarin
