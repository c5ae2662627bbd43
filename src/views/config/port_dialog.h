#pragma once

// The dialog that edits the core's five inbound ports together: the mixed
// port always, the other four behind the expand button.

#include "widgets/dialog.h"

#include <QAbstractButton>

#include <QString>

#include <array>
#include <optional>

namespace tessarin {

class CommonExpandIcon;
class DialogField;
class StateContainer;
class TextButton;

enum class PortField { mixed, port, socks, redir, tproxy };

// The check of one field among all five texts, first failing rule wins:
// empty, not an integer, (for the four further ports) 0 is valid, outside
// 1024..49151, equal as a number to another field's number.
[[nodiscard]] std::optional<QString> portError(const std::array<QString, 5>& texts, PortField field,
                                               const QString& label);

class PortDialog final : public CommonDialog {
    Q_OBJECT
public:
    // The texts are read from the stored settings once, when it opens.
    explicit PortDialog(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] DialogField* field(PortField which) const { return fields_[std::size_t(which)]; }
    [[nodiscard]] bool isMore() const { return more_; }
    [[nodiscard]] QAbstractButton* moreButton() const { return moreButton_; }
    [[nodiscard]] TextButton* resetButton() const { return reset_; }
    [[nodiscard]] TextButton* submitButton() const { return submit_; }

    // Checks all five fields, shown or not (a hidden field in error is
    // shown); when all pass stores them in one change and closes.
    void handleUpdate();
    // Asks first; on Confirm stores 7890 and four 0 and closes.
    void handleReset();
    void handleMore();

private:
    [[nodiscard]] std::array<QString, 5> texts() const;
    void setMore(bool more);

    StateContainer& container_;
    std::array<DialogField*, 5> fields_{};
    std::array<QWidget*, 5> rows_{};
    bool more_ = false;
    QAbstractButton* moreButton_ = nullptr;
    CommonExpandIcon* expandIcon_ = nullptr;
    TextButton* reset_ = nullptr;
    TextButton* submit_ = nullptr;
};

}  // namespace tessarin
