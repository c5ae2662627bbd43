#pragma once

#include "common/text_style.h"
#include "enum/enums.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace tessarin {

// A chip: an action chip runs its action when pressed; a delete chip shows
// a delete mark that runs it.
class CommonChip final : public QAbstractButton {
    Q_OBJECT
public:
    CommonChip(const QString& label, std::function<void()> action, ChipType type = ChipType::action,
               const QString& avatarIcon = {}, std::optional<TextStyle> labelStyle = std::nullopt,
               QWidget* parent = nullptr);

    [[nodiscard]] ChipType type() const { return type_; }
    // Where the delete mark lies, in the chip's coordinates; empty for an action chip.
    [[nodiscard]] QRect deleteMarkRect() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] TextStyle labelStyle() const;

    ChipType type_;
    QString avatar_;
    std::optional<TextStyle> labelStyle_;
    std::function<void()> action_;
    bool overMark_ = false;
};

}  // namespace tessarin
