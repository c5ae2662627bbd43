#pragma once

#include "widgets/dialog.h"

#include <QFuture>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace tessarin {

class ListItem;

// One choice among options shown as radio rows, in order. A tap on a row
// closes with its option; a press on the selected radio closes with none.
// The current option's row is scrolled into view once laid out.
class OptionsDialog final : public CommonDialog {
    Q_OBJECT
public:
    static constexpr QMargins contentPadding{8, 16, 8, 16};

    OptionsDialog(QString title, std::vector<QVariant> options, std::optional<QVariant> value,
                  std::function<QString(const QVariant&)> textBuilder, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<ListItem*>& rows() const { return rows_; }
    // The row of the current value, none when the value is not an option.
    [[nodiscard]] ListItem* currentRow() const { return current_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<ListItem*> rows_;
    ListItem* current_ = nullptr;
    bool scrolled_ = false;
};

QFuture<std::optional<QVariant>> showOptionsDialog(QWidget* context, QString title, std::vector<QVariant> options,
                                                   std::optional<QVariant> value,
                                                   std::function<QString(const QVariant&)> textBuilder,
                                                   bool filter = true);

template <typename T>
QFuture<std::optional<T>> showOptionsDialogOf(QWidget* context, QString title, const std::vector<T>& options,
                                              std::optional<T> value, std::function<QString(const T&)> textBuilder,
                                              bool filter = true) {
    std::vector<QVariant> list;
    for (const auto& o : options) list.push_back(QVariant::fromValue(o));
    std::optional<QVariant> current;
    if (value) current = QVariant::fromValue(*value);
    return showOptionsDialog(context, std::move(title), std::move(list), current,
                             [textBuilder](const QVariant& v) { return textBuilder(v.value<T>()); }, filter)
        .then([](const std::optional<QVariant>& v) -> std::optional<T> {
            if (!v) return std::nullopt;
            return v->value<T>();
        });
}

}  // namespace tessarin
