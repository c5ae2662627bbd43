/*
 * Centres a child widget and pins a button to the bottom right corner, both placed again on each
 * resize, while FloatWrapper puts a margin around such a button.
 */
#include "widgets/float_layout.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {

FloatLayout::FloatLayout(QWidget* floatingButton, QWidget* child, QWidget* parent)
    : QWidget(parent), button_(floatingButton), child_(child) {
    if (child_) child_->setParent(this);
    if (button_) {
        button_->setParent(this);
        button_->raise();
    }
}

QSize FloatLayout::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize();
}

void FloatLayout::resizeEvent(QResizeEvent*) {
    place();
}

void FloatLayout::place() {
    if (child_) {
        QSize hint = child_->sizeHint();
        // A plain widget without a layout hints (-1, -1), so its current size stands in.
        if (!hint.isValid()) hint = child_->size();
        QSize size = hint.expandedTo(child_->minimumSize()).boundedTo(child_->maximumSize()).boundedTo(this->size());
        // An expanding child fills this axis up to its maximum: 800 wide with a maximum of 600
        // gives 600, centred at x = 100.
        if (child_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            size.setWidth(std::min(width(), child_->maximumWidth()));
        if (child_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)
            size.setHeight(std::min(height(), child_->maximumHeight()));
        child_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    if (button_) {
        const QSize size = button_->sizeHint();
        button_->setGeometry(QRect(QPoint(width() - size.width(), height() - size.height()), size));
        button_->raise();
    }
}

FloatWrapper::FloatWrapper(QWidget* button, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // FloatLayout sets the button flush in the corner; these margins, counted into the wrapper's
    // size hint, make the visible gap.
    layout->setContentsMargins(SpacingTokens::l, SpacingTokens::l, SpacingTokens::l, SpacingTokens::l);
    if (button) layout->addWidget(button);
}

}  // namespace tessarin
