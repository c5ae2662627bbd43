/*
 * Builds the two kinds of row that rule lists show and decides how a rule is judged. RuleItem
 * calls ruleStatus() once while it is built, and the result settles the card's look, the target's
 * colour and whether an info button exists. Both rows take their height from ruleItemHeight(),
 * which follows the text scale, and stretch one inner list item over themselves on resize. Neither
 * row changes its own data: taps go out through the callbacks it was given, so a new state needs a
 * new row.
 */
#include "features/overwrite/rule_item.h"

#include "common/color/hct.h"
#include "common/colors.h"
#include "common/error_sink.h"
#include "common/format.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "providers/global_state.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

constexpr color::Argb kGreen = 0xFF4CAF50;
constexpr color::Argb kOrange = 0xFFFF9800;
constexpr double kExtentPadding = 12;
constexpr int kRightGap = 8;
// The target may take this share of the row before it is cut.
constexpr double kTargetShare = 0.45;

// Fits a fixed design colour to the theme's primary one. fromRgba() keeps the alpha byte that a
// plain QRgb conversion would drop.
QColor harmonized(color::Argb design, const QColor& primary) {
    return QColor::fromRgba(color::harmonize(design, primary.rgba()));
}

// An invalid QColor marks a scheme without a tertiary colour; the secondary one then takes its
// place.
QColor tertiaryOf(const ColorScheme& scheme) {
    return scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
}

// The colour is set after the font change, so it holds whatever colour the incoming style carried.
TextStyle mono(TextStyle style, QColor color) {
    style = TextStyleExtension::toJetBrainsMono(style);
    style.color = color;
    return style;
}

// Absent and empty values both come out as the empty text, so a caller that must tell them apart
// has to test the optional itself.
QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(std::string()));
}

// Rounds up, so a height of 52.4 becomes 53; the cast alone would give 52 and cut the row.
int extent() {
    return int(std::ceil(ruleItemHeight()));
}

}  // namespace

// An absent name turns into the empty text and so gives false.
bool isBasicStrategy(const std::optional<std::string>& name) {
    const QString upper = text(name).toUpper();
    return upper == QLatin1String("DIRECT") || upper == QLatin1String("REJECT");
}

bool payloadMayHoldCommas(RuleAction action) {
    return action == RuleAction::AND || action == RuleAction::OR || action == RuleAction::NOT ||
           action == RuleAction::SUB_RULE;
}

RuleStatus ruleStatus(const Rule& rule, bool allowMatchTarget, const RuleInvalidCheck& onCheckInvalid,
                      const ColorScheme& scheme) {
    // A SUB_RULE keeps its name in another field, so its ruleTarget is not compared here. For
    // other rules a built-in name ends the matter before the check is asked: "direct" is valid and
    // green even if the check would refuse it.
    if (rule.ruleAction != RuleAction::SUB_RULE) {
        const QString target = text(rule.ruleTarget).toUpper();
        if (target == QLatin1String("DIRECT")) return {false, harmonized(kGreen, scheme.primary)};
        if (target == QLatin1String("REJECT")) return {false, harmonized(kOrange, scheme.primary)};
        if (allowMatchTarget && target == QLatin1String("MATCH")) return {false, tertiaryOf(scheme)};
    }
    // Only names that are not built in get this far. A valid one shares the tertiary colour with
    // MATCH.
    const bool invalid = onCheckInvalid ? onCheckInvalid(rule) : true;
    return {invalid, invalid ? scheme.error : tertiaryOf(scheme)};
}

double ruleItemHeight() {
    // Made again whenever the text scale moves, so rows never clip.
    static double scale = -1;
    static double height = 0;
    const double now = TextScale::current();
    // The kept scale starts at -1, which no positive text scale equals, so the first call
    // measures; later calls at the same scale reuse the height.
    if (now != scale) {
        Measure measure(currentTheme().text, now);
        // Lines of 24 and 20, for example, give 24 + 20 + 12 = 56.
        height = measure.bodyLargeHeight() + measure.bodyMediumHeight() + kExtentPadding;
        scale = now;
    }
    return height;
}

// --- RuleItem ----------------------------------------------------------------------------

RuleItem::RuleItem(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    const Theme& theme = currentTheme();
    // Settled before any widget is made, since the card look, the foreground, the info button and
    // the target colour below all depend on it.
    status_ = ruleStatus(options_.rule, options_.allowMatchTarget, options_.onCheckInvalid, theme.colors);
    const CardLook look{CommonCardType::filled, options_.isSelected, status_.invalid};
    const QColor foreground = cardForeground(look, theme.colors);
    const Rule& rule = options_.rule;

    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRightGap);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    const std::string_view kind = enumName(rule.ruleAction);
    kind_ = new TooltipText(QString::fromUtf8(kind.data(), qsizetype(kind.size())), mono(theme.text.bodyLarge, foreground));
    // A RULE_SET rule is described by its provider, the other kinds by their content.
    payload_ = new TooltipText(text(rule.ruleAction == RuleAction::RULE_SET ? rule.ruleProvider : rule.content),
                               mono(theme.text.bodyMedium, ColorExtension::opacity60(foreground)));
    left->addWidget(kind_);
    left->addWidget(payload_);
    // The stretch of 1 hands spare width to this column; the button and the target are added with
    // 0.
    row->addLayout(left, 1);
    if (status_.invalid) {
        info_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("info"));
        info_->setIconColor(theme.colors.error);
        connect(info_, &QAbstractButton::clicked, this, [this] {
            // The continuation is bound to the application object and captures nothing of the row,
            // so the row may be replaced while the message is open.
            auto asked = globalState().showMessage(invalidMessage().toStdString(),
                                                   currentAppLocalizations().tip().toStdString());
            // The answer means nothing here; a missing window is only logged.
            asked.then(QCoreApplication::instance(), [](QFuture<std::optional<bool>> done) {
                // Taking the QFuture instead of its value lets this run after a failure too;
                // waitForFinished() then rethrows the stored exception inside guarded().
                guarded("RuleItem.info", [&] { done.waitForFinished(); });
            });
        });
        row->addWidget(new CommonMinIconButtonTheme(info_), 0, Qt::AlignVCenter);
    }
    const auto& target = rule.ruleAction == RuleAction::SUB_RULE ? rule.subRule : rule.ruleTarget;
    // Without a target no label is made and target_ stays null, which resizeEvent() has to check.
    // A present but empty target still gets a label.
    if (target) {
        target_ = new TooltipText(text(target), mono(theme.text.bodyMedium, status_.color));
        row->addWidget(target_, 0, Qt::AlignVCenter);
    }

    SelectedDecorationListItem::Options item;
    item.selected = options_.isSelected;
    item.selecting = options_.isEditing;
    item.horizontalTitleGap = 0;
    item.minVerticalPadding = 0;
    item.minHeight = ruleItemHeight();
    item.danger = status_.invalid;
    // The handlers test the functions first, because calling an empty std::function throws.
    item.onSelected = [this] {
        if (options_.onSelected) options_.onSelected();
    };
    item.onPressed = [this] {
        if (options_.onEdit) options_.onEdit(options_.rule);
    };
    row_ = new SelectedDecorationListItem(title, std::move(item), this);
    // The check box's tap target never makes the row taller than its extent.
    row_->checkBox()->setTapTargetSize(QSize(ToggleMetrics::tapTarget, std::min(ToggleMetrics::tapTarget, extent())));
    // A fixed vertical policy makes a layout keep to the height from sizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Names the same field that the constructor shows as the target: subRule for a SUB_RULE,
// ruleTarget otherwise.
QString RuleItem::invalidMessage() const {
    const auto& l = currentAppLocalizations();
    if (options_.rule.ruleAction == RuleAction::SUB_RULE) return l.invalidSubRule(text(options_.rule.subRule));
    return l.invalidPolicy(text(options_.rule.ruleTarget));
}

void RuleItem::press() {
    row_->row()->press();
}

// Only the width comes from the content. The height is the shared extent, so rows at one text
// scale are equally tall.
QSize RuleItem::sizeHint() const {
    return {row_->sizeHint().width(), extent()};
}

void RuleItem::resizeEvent(QResizeEvent*) {
    // The limit is set before the inner row gets its geometry, so that layout already works with
    // it. A row 400 wide lets the target take 180.
    if (target_) target_->setMaximumWidth(int(width() * kTargetShare));
    row_->setGeometry(rect());
}

// --- RuleStatusItem ----------------------------------------------------------------------

RuleStatusItem::RuleStatusItem(bool value, Rule rule, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value) {
    const Theme& theme = currentTheme();
    const QColor foreground = cardForeground(CardLook{CommonCardType::filled, false, false}, theme.colors);
    line_ = new TooltipText(QString::fromStdString(rule.rawValue()), mono(theme.text.bodyMedium, foreground), 2);
    switch_ = new CommonSwitch(value);
    switch_->setTapTargetSize(QSize(ToggleMetrics::switchWidth, std::min(ToggleMetrics::tapTarget, extent())));
    // A tap on the row asks for the opposite of value_, which stays as constructed; the row itself
    // does not switch over.
    auto flip = [this, onChanged] {
        if (onChanged) onChanged(!value_);
    };
    // The switch passes on the value it requests, so both ways of tapping end in the same
    // callback.
    connect(switch_, &CommonSwitch::valueRequested, this, [onChanged](bool next) {
        if (onChanged) onChanged(next);
    });
    DecorationListItemOptions options;
    options.trailing = switch_;
    options.horizontalTitleGap = 0;
    options.minVerticalPadding = 0;
    options.minHeight = ruleItemHeight();
    options.onPressed = flip;
    row_ = new DecorationListItem(line_, std::move(options), this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize RuleStatusItem::sizeHint() const {
    return {row_->sizeHint().width(), extent()};
}

void RuleStatusItem::resizeEvent(QResizeEvent*) {
    row_->setGeometry(rect());
}

}  // namespace tessarin
