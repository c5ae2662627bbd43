/*
 * Shows labelled messages in a dialog and reports how it was closed. The rows go into a box that
 * takes its natural height up to a limit and scrolls beyond it; the confirm button closes the
 * dialog with true, which reaches the caller through the future of the pushed route.
 */
#include "pages/updating_messages_dialog.h"

#include "l10n/l10n.h"
#include "pages/list_item.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {

namespace {

// Takes the text as a member function pointer, so the check for loaded texts is written once;
// without them the fallback is used.
QString updatingDialogText(QString (AppLocalizations::*text)() const, const char* fallback) {
    const auto texts = AppLocalizations::current();
    return texts ? ((*texts).*text)() : QString::fromLatin1(fallback);
}

// The rows between dividers, scrolling inside a box at most 200 high.
class UpdatingRowsBox final : public QWidget {
public:
    explicit UpdatingRowsBox(const std::vector<UpdatingRow>& rows) {
        using S = UpdatingMessagesDialogStyle;
        column_ = new QWidget();
        auto* column = new QVBoxLayout(column_);
        column->setContentsMargins(0, S::verticalInset, 0, S::verticalInset);
        column->setSpacing(0);
        bool first = true;
        for (const auto& row : rows) {
            // A divider goes before each row but the first, so three rows get two dividers and an
            // empty list none.
            if (!first) column->addWidget(new ListDivider());
            first = false;
            ListItemOptions options;
            options.subtitle = tileSubtitle(row.message);
            options.padding = QMarginsF(S::rowInset, 0, S::rowInset, 0);
            options.titleAlignment = ListTileTitleAlignment::center;
            column->addWidget(new ListItem(row.label, std::move(options)));
        }
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        // The column follows the viewport's width, so with the horizontal bar off the rows are
        // fitted to the box and scroll only vertically.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        column_->setAutoFillBackground(false);
        scroll_->setWidget(column_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll_);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Asks the column's layout, since the scroll area would not report the full height of its
    // content. A natural height of 150 stays 150; 340 becomes 200 and the rest scrolls.
    [[nodiscard]] int heightForWidth(int width) const override {
        QLayout* layout = column_->layout();
        const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        return std::min(natural, UpdatingMessagesDialogStyle::maxHeight);
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QSize hint = column_->sizeHint();
        return {hint.width(), std::min(hint.height(), UpdatingMessagesDialogStyle::maxHeight)};
    }
    [[nodiscard]] QScrollArea* scroll() const { return scroll_; }

private:
    QWidget* column_;
    QScrollArea* scroll_;
};

}  // namespace

UpdatingMessagesDialog::UpdatingMessagesDialog(std::vector<UpdatingRow> rows, QWidget* parent)
    : CommonDialog(updatingDialogText(&AppLocalizations::tip, "Tip"), QMargins(0, 0, 0, 0), parent), rows_(std::move(rows)) {
    // Built from the member: the parameter has been moved from by now.
    setContent(new UpdatingRowsBox(rows_));
    confirm_ = new TextButton(updatingDialogText(&AppLocalizations::confirm, "Confirm"));
    connect(confirm_, &TextButton::clicked, this, [this] { closeWith(QVariant(true)); });
    setActions({confirm_});
}

// Without a context or a root navigator no dialog is built, and the future is already finished
// with an empty value. Callers therefore can't tell that case from a dismissal.
QFuture<std::optional<bool>> showUpdatingMessagesDialog(QWidget* context, std::vector<UpdatingRow> rows) {
    auto* root = context ? Navigator::rootOf(context) : nullptr;
    if (!root) return QtFuture::makeReadyFuture(std::optional<bool>());
    auto route = std::make_unique<DialogRoute>(new UpdatingMessagesDialog(std::move(rows)), true);
    route->barrierDismissible = true;
    return root->push<bool>(std::move(route));
}

}  // namespace tessarin
