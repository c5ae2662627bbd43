#pragma once

// The find panel above the code editor's text: the find input with the
// case and regular-expression toggles, the match counter, previous, next
// and close. One row on the wide layouts, two on the mobile one.

#include "widgets/code_editor.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace tessarin {

class CommonIconButton;

struct FindPanelStyle {
    static constexpr int mobileHeight = 104 + 8;
    static constexpr int wideHeight = 52 + 8;
    static constexpr int bottomMargin = 8;
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 12;
    static constexpr int inputMaxWidth = 360;
    static constexpr int sectionGap = 12;
    static constexpr int inputRowSpacing = 8;
    static constexpr int navigationSpacing = 2;
    static constexpr int toggleSide = 28;
    static constexpr int toggleRadius = 4;
    static constexpr int inputRadius = 4;
    static constexpr int inputHorizontalPadding = 12;
    static constexpr int inputExtraHeight = 16;
};

// "Aa" or ".*": the label in the small body style, filled tonal while on.
class FindToggle final : public QAbstractButton {
    Q_OBJECT
public:
    FindToggle(const QString& label, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

class FindPanel final : public QWidget, public FindPanelSlot {
    Q_OBJECT
public:
    FindPanel(FindController& controller, bool isMobileView, QWidget* parent = nullptr);

    [[nodiscard]] int panelHeight() const { return mobile_ ? FindPanelStyle::mobileHeight : FindPanelStyle::wideHeight; }
    [[nodiscard]] int preferredHeight() const override;
    void setMobileView(bool mobile);
    [[nodiscard]] bool isMobileView() const { return mobile_; }

    [[nodiscard]] QLineEdit* input() const { return input_; }
    [[nodiscard]] QLabel* counter() const { return counter_; }
    [[nodiscard]] CommonIconButton* previousButton() const { return previous_; }
    [[nodiscard]] CommonIconButton* nextButton() const { return next_; }
    [[nodiscard]] CommonIconButton* closeButton() const { return close_; }
    [[nodiscard]] FindToggle* caseToggle() const { return case_; }
    [[nodiscard]] FindToggle* regexToggle() const { return regex_; }
    // The input's frame shows the error colour (a pattern that does not compile).
    [[nodiscard]] bool inputMarked() const;

signals:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void place();

    FindController& controller_;
    bool mobile_;
    QLineEdit* input_;
    QLabel* counter_;
    CommonIconButton* previous_;
    CommonIconButton* next_;
    CommonIconButton* close_;
    FindToggle* case_;
    FindToggle* regex_;
    QWidget* navigation_;
};

}  // namespace tessarin
