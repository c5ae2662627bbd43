#pragma once

// The building blocks of the invitation page: its measures, the tinted boxes
// of the statistics, a figure over its label, the empty states and the
// centred page column.

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace tessarin {

struct InviteViewStyle {
    static constexpr int margin = 16;
    static constexpr int gap = 16;
    static constexpr int smallGap = 8;
    static constexpr int boxRadius = 12;
    static constexpr int maxContentWidth = 720;
    static constexpr std::uint32_t pendingAmber = 0xFFFBBF24;
    // A short list of codes is made whole; a longer one only where it is in view.
    static constexpr int keptCodes = 12;
    // The most characters of a code shown (a code is a short word).
    static constexpr qsizetype codeCharacters = 64;
};

// The confirmed commission's green and the pending one's amber.
[[nodiscard]] QColor inviteGreen();
[[nodiscard]] QColor inviteAmber();
// A colour faded to a box's tint for the current brightness.
[[nodiscard]] QColor inviteTint(QColor color);

// A tinted box of the statistics card, or the withdrawable panel.
class InviteTintBox final : public QWidget {
public:
    explicit InviteTintBox(std::function<QColor()> fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> fill_;
};

// A figure over its label, centred.
[[nodiscard]] QVBoxLayout* inviteFigureColumn(QLabel* figure, const QString& label, const QColor& labelColor);
// An icon over a line of text in the middle of the space it has.
[[nodiscard]] QWidget* inviteEmptyState(const QString& icon, const QString& text, int iconSize);
// A page column centred at a readable width; `column` receives its layout.
[[nodiscard]] QWidget* inviteCentredColumn(QVBoxLayout*& column);

}  // namespace tessarin
