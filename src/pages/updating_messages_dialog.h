#pragma once

// The list of profiles whose update failed: one row per profile (its label,
// the failure under it) between dividers, in a box that scrolls beyond 200
// high, titled "tip" with one "confirm" action.

#include "widgets/dialog.h"

#include <QFuture>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class TextButton;

struct UpdatingMessagesDialogStyle {
    static constexpr int verticalInset = 4;
    static constexpr int maxHeight = 200;
    static constexpr double rowInset = 24;
};

struct UpdatingRow {
    QString label;
    QString message;
};

class UpdatingMessagesDialog final : public CommonDialog {
    Q_OBJECT
public:
    explicit UpdatingMessagesDialog(std::vector<UpdatingRow> rows, QWidget* parent = nullptr);

    [[nodiscard]] TextButton* confirmButton() const { return confirm_; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(rows_.size()); }

private:
    std::vector<UpdatingRow> rows_;
    TextButton* confirm_;
};

// True for confirm, none when dismissed or when there is no navigator.
QFuture<std::optional<bool>> showUpdatingMessagesDialog(QWidget* context, std::vector<UpdatingRow> rows);

}  // namespace tessarin
