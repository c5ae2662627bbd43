/*
 * Shows a search bar and keeps it in step with a FindController, which holds the search state.
 * Typing, toggles and buttons only call the controller; its stateChanged signal then runs sync,
 * which copies the pattern, options and counter back into the child widgets. place lays the
 * children out by hand, in one row or in two for the mobile view. The controller is held by
 * reference and must stay alive while the panel is in use.
 */
#include "widgets/find_panel.h"

#include "l10n/l10n.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tessarin {
namespace {

QString noneText(const QObject* context) {
    const auto* l10n = AppLocalizations::maybeOf(context);
    return l10n ? l10n->none() : QStringLiteral("none");
}

int inputHeight() {
    // Rounded up, so a fractional font height does not cost the text its last pixel row.
    return static_cast<int>(std::ceil(QFontMetricsF(currentTheme().text.bodyMedium.font()).height())) +
           FindPanelStyle::inputExtraHeight;
}

}  // namespace

FindToggle::FindToggle(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(FindPanelStyle::toggleSide, FindPanelStyle::toggleSide);
}

QSize FindToggle::sizeHint() const { return {FindPanelStyle::toggleSide, FindPanelStyle::toggleSide}; }

bool FindToggle::event(QEvent* event) {
    // Asks for a repaint as the pointer comes or goes, so paintEvent reads the interaction again;
    // the event still goes on to the base class.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) update();
    return QAbstractButton::event(event);
}

void FindToggle::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonColors colors =
        iconButtonColors(isChecked() ? IconButtonRole::filledTonal : IconButtonRole::standard, theme.colors, isEnabled());
    QColor container = colors.container.isValid() ? colors.container : QColor(Qt::transparent);
    const Interaction interaction = interactionOf(*this);
    // With a state layer the container is filled here and the variable then takes the layer's
    // colour, so the fill below puts the layer on top. Without one, the fill below paints the
    // container itself.
    if (interaction.layerOpacity() > 0) {
        QColor layer = colors.content;
        layer.setAlphaF(interaction.layerOpacity());
        painter.setPen(Qt::NoPen);
        painter.setBrush(container);
        painter.drawRoundedRect(rect(), FindPanelStyle::toggleRadius, FindPanelStyle::toggleRadius);
        container = layer;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(container);
    painter.drawRoundedRect(rect(), FindPanelStyle::toggleRadius, FindPanelStyle::toggleRadius);
    painter.setPen(colors.content);
    painter.setFont(theme.text.bodySmall.font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

FindPanel::FindPanel(FindController& controller, bool isMobileView, QWidget* parent)
    : QWidget(parent), controller_(controller), mobile_(isMobileView) {
    const Theme& theme = currentTheme();
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("findInput"));
    input_->setFrame(false);
    input_->setFont(theme.text.bodyMedium.font());
    input_->setTextMargins(FindPanelStyle::inputHorizontalPadding, 0, FindPanelStyle::inputHorizontalPadding, 0);
    QPalette palette = input_->palette();
    // The panel paints the input's outline, and children are drawn over their parent, so an opaque
    // base would cover it.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    input_->setPalette(palette);
    input_->installEventFilter(this);
    counter_ = new QLabel(this);
    counter_->setFont(theme.text.bodyMedium.font());
    counter_->setObjectName(QStringLiteral("findCounter"));
    case_ = new FindToggle(QStringLiteral("Aa"), this);
    regex_ = new FindToggle(QStringLiteral(".*"), this);
    // The buttons are children of this row, so place gives their positions relative to it and not
    // to the panel.
    auto* row = new QWidget;
    previous_ = new CommonIconButton(IconButtonRole::standard, IconNames::arrowUpward, row);
    next_ = new CommonIconButton(IconButtonRole::standard, IconNames::arrowDownward, row);
    close_ = new CommonIconButton(IconButtonRole::filledTonal, IconNames::close, row);
    // The compact icon buttons read the nearest theme above them.
    navigation_ = new CommonMinIconButtonTheme(row, this);

    connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_.setPattern(text); });
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        // Without a current match, Return only keeps the focus in the input.
        if (controller_.current()) controller_.next();
        input_->setFocus();
    });
    // The click has already flipped the toggle's own checked state; sync later sets it from the
    // controller's options, which have the last word. setChecked does not emit clicked, so this
    // cannot loop.
    connect(case_, &QAbstractButton::clicked, this, [this] { controller_.toggleCaseSensitive(); });
    connect(regex_, &QAbstractButton::clicked, this, [this] { controller_.toggleRegex(); });
    connect(previous_, &QAbstractButton::clicked, this, [this] { controller_.previous(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { controller_.next(); });
    connect(close_, &QAbstractButton::clicked, this, [this] { controller_.close(); });
    connect(&controller_, &FindController::stateChanged, this, &FindPanel::sync);
    // The text colour was copied into the input's palette, so a new theme has to be copied in
    // again; colours read in paintEvent need only the update.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        QPalette p = input_->palette();
        p.setColor(QPalette::Text, currentTheme().colors.onSurface);
        input_->setPalette(p);
        update();
    });
    // Picks up a state that was set before the panel was connected.
    sync();
}

int FindPanel::preferredHeight() const { return controller_.isOpen() ? panelHeight() : 0; }

void FindPanel::setMobileView(bool mobile) {
    if (mobile_ == mobile) return;
    mobile_ = mobile;
    // The view can change while the panel's size stays the same, so a resize event cannot be
    // relied on to place the children.
    place();
    emit heightChanged();
}

bool FindPanel::inputMarked() const {
    const auto& state = controller_.state();
    // False while the search is closed, because the state is then empty.
    return state && state->invalid;
}

void FindPanel::sync() {
    const auto& state = controller_.state();
    const bool open = state.has_value();
    // While closed, the input and the toggles keep what they last showed.
    if (open) {
        // Text that came from typing already equals the pattern, and setting it again would move
        // the cursor to the end.
        if (input_->text() != state->pattern) {
            // A pattern set from elsewhere must not emit textChanged, which would send it back to
            // setPattern.
            const QSignalBlocker quiet(input_);
            input_->setText(state->pattern);
        }
        case_->setChecked(state->options.caseSensitive);
        regex_->setChecked(state->options.regex);
    }
    const auto counter = controller_.counter();
    counter_->setText(counter ? *counter : noneText(this));
    previous_->setEnabled(counter.has_value());
    next_->setEnabled(counter.has_value());
    QPalette palette = counter_->palette();
    palette.setColor(QPalette::WindowText, currentTheme().colors.onSurface);
    counter_->setPalette(palette);
    // Sent on each sync, because opening and closing arrive here too and change preferredHeight.
    // Listeners must expect it with the height unchanged.
    emit heightChanged();
    update();
}

void FindPanel::resizeEvent(QResizeEvent*) { place(); }

bool FindPanel::eventFilter(QObject* watched, QEvent* event) {
    // The outline depends on the input's focus but belongs to the panel, so the panel has to
    // repaint.
    if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    if (watched == input_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        controller_.close();
        // Stops the key here, so the line edit does not handle Escape as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FindPanel::place() {
    const QRect content = rect().adjusted(FindPanelStyle::horizontalPadding, FindPanelStyle::verticalPadding,
                                          -FindPanelStyle::horizontalPadding,
                                          -FindPanelStyle::verticalPadding - FindPanelStyle::bottomMargin);
    const int side = previous_->sizeHint().height();
    const int gap = FindPanelStyle::navigationSpacing;
    // One gap between the step buttons and two before the close button, the same steps
    // placeNavigation takes.
    const int navigationWidth = previous_->sizeHint().width() + gap + next_->sizeHint().width() + 2 * gap +
                                close_->sizeHint().width();
    // Reserves 4 more than the toggles and their spacing use; that rest stays free to the right of
    // the regex toggle.
    const int toggles = 2 * FindPanelStyle::toggleSide + 2 * FindPanelStyle::inputRowSpacing + 4;
    auto placeNavigation = [&](int right, int centreY) {
        navigation_->setGeometry(right - navigationWidth, centreY - side / 2, navigationWidth, side);
        int x = 0;
        previous_->setGeometry(x, 0, previous_->sizeHint().width(), side);
        x += previous_->width() + gap;
        next_->setGeometry(x, 0, next_->sizeHint().width(), side);
        x += next_->width() + 2 * gap;
        close_->setGeometry(x, 0, close_->sizeHint().width(), side);
    };
    auto placeInputRow = [&](int left, int width, int centreY, int maxHeight) {
        const int h = std::min(inputHeight(), maxHeight);
        // The field gives way first: in a narrow row it shrinks to 0 while the toggles keep their
        // size.
        const int fieldWidth = std::max(0, width - toggles);
        input_->setGeometry(left, centreY - h / 2, fieldWidth, h);
        int x = left + fieldWidth + FindPanelStyle::inputRowSpacing;
        const int t = FindPanelStyle::toggleSide;
        case_->setGeometry(x, centreY - t / 2, t, t);
        x += t + FindPanelStyle::inputRowSpacing;
        regex_->setGeometry(x, centreY - t / 2, t, t);
    };
    const int counterWidth = counter_->sizeHint().width();
    if (mobile_) {
        const int inputH = std::min(inputHeight(), content.height() - side - FindPanelStyle::sectionGap);
        const int topCentre = content.top() + side / 2;
        counter_->setGeometry(content.left(), content.top(), std::max(0, content.width() - navigationWidth), side);
        // QRect::right is the last column inside the rectangle, so + 1 gives its outer edge.
        placeNavigation(content.right() + 1, topCentre);
        // The centre is chosen so the field ends exactly on the content's lower edge. With inputH
        // = 25 it lies 12 + 1 = 13 above that edge, and going up another 12 puts the top 25 above
        // it.
        placeInputRow(content.left(), content.width(), content.bottom() + 1 - inputH / 2 - (inputH % 2), inputH);
    } else {
        // center() rounds down: for a content of rows 0 to 9 it gives 4, and + 1 makes that 5,
        // half of the height.
        const int centre = content.center().y() + 1;
        // The input takes what the navigation, the gap and the counter's own width leave, up to
        // its maximum. The counter then gets the space up to the navigation, and neither width
        // falls below 0.
        const int inputWidth = std::min(FindPanelStyle::inputMaxWidth,
                                        std::max(0, content.width() - navigationWidth - FindPanelStyle::sectionGap -
                                                        counterWidth));
        placeInputRow(content.left(), inputWidth, centre, content.height());
        const int counterLeft = content.left() + inputWidth + FindPanelStyle::sectionGap;
        counter_->setGeometry(counterLeft, centre - side / 2,
                              std::max(0, content.right() + 1 - navigationWidth - counterLeft), side);
        placeNavigation(content.right() + 1, centre);
    }
    // The outline follows the input's geometry, so it is redrawn even if the panel kept its size.
    update();
}

void FindPanel::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill stops short of the bottom margin, which the panel leaves unpainted.
    painter.fillRect(QRect(0, 0, width(), height() - FindPanelStyle::bottomMargin), theme.colors.surface);
    // The input's outline: error while the pattern does not compile,
    // primary while focused.
    QColor outline = theme.colors.outline;
    qreal pen = 1;
    // Tested before focus, so a focused input with an invalid pattern still shows the error
    // colour.
    if (inputMarked()) {
        outline = theme.colors.error;
        pen = 2;
    } else if (input_->hasFocus()) {
        outline = theme.colors.primary;
        pen = 2;
    }
    painter.setPen(QPen(outline, pen));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the frame moves in by half the pen to keep the stroke
    // inside the input's box: with a pen of 2 and a left edge at 10, the path runs at 11 and the
    // stroke covers 10 to 12.
    const QRectF frame = QRectF(input_->geometry()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.drawRoundedRect(frame, FindPanelStyle::inputRadius, FindPanelStyle::inputRadius);
}

}  // namespace tessarin
