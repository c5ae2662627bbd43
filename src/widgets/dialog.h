#pragma once

#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;

namespace tessarin {

// Sizes of the alert dialog frame.
struct CommonDialogStyle {
    static constexpr int padding = 24;
    // Content under a title: 16 above, 24 at the sides and below.
    static constexpr QMargins contentPadding{24, 16, 24, 24};
    static constexpr int actionSpacing = 8;
    static constexpr int contentWidth = 300;
    static constexpr int contentMaxHeight = 500;
    static constexpr int viewMargin = 40;
    static constexpr double radius = 28;
};

// The content box for a view of this size: the width is the view's less
// 40 within 0..300; the height limit is the view's less 40, at most 500 and
// never below 0 (a tiny window gives an empty box, not a negative one).
struct DialogContentBox {
    int width = 0;
    int maxHeight = 0;
    bool operator==(const DialogContentBox&) const = default;
};
[[nodiscard]] DialogContentBox dialogContentBox(QSize view);

// The frame of every dialog: the title in headline-small, a content box
// that scrolls vertically when its content is taller, and the actions at
// the end, on surface-container-high with a 28 radius. The box follows the
// window's size.
class CommonDialog : public QWidget {
    Q_OBJECT
public:
    CommonDialog(QString title, QWidget* content, std::vector<QWidget*> actions = {},
                 std::optional<QMargins> contentPadding = std::nullopt, QWidget* parent = nullptr);

    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] QWidget* content() const { return content_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    [[nodiscard]] const std::vector<QPointer<QWidget>>& actions() const { return actions_; }
    // The size of the window the dialog measures itself against.
    [[nodiscard]] QSize viewSize() const;
    [[nodiscard]] DialogContentBox contentBox() const { return dialogContentBox(viewSize()); }
    // Where the content box lies now.
    [[nodiscard]] QRect contentRect() const;
    [[nodiscard]] QSize sizeHint() const override;

    // Closes the route this dialog is the page of with the value; does
    // nothing unless it is the top route (a closing dialog has answered).
    void closeWith(std::optional<QVariant> value);

protected:
    // For dialogs that make their content and actions after the frame.
    explicit CommonDialog(QString title, std::optional<QMargins> contentPadding = std::nullopt,
                          QWidget* parent = nullptr);
    void setContent(QWidget* content);
    void setActions(std::vector<QWidget*> actions);
    // The content's height changed: the frame measures and places itself again.
    void relayout();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QMargins padding() const;
    [[nodiscard]] int titleHeight(int width) const;
    [[nodiscard]] int contentHeight(int width) const;
    [[nodiscard]] int actionsHeight() const;

    QString title_;
    std::optional<QMargins> contentPadding_;
    QScrollArea* scroll_;
    QPointer<QWidget> content_;
    std::vector<QPointer<QWidget>> actions_;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace tessarin
