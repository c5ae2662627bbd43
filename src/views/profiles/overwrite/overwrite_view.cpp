/*
 * Builds the page on which a profile's overwrite mode is chosen: a strip of mode cards, a
 * description and the content of the current mode. A tap on a card only writes the type into the
 * profile; the watch on that type then calls show, which selects the card, sets the description
 * and swaps the content. So the page follows the stored value, wherever a change comes from. When
 * the page is destroyed, it asks the setup action to apply the profile.
 */
#include "views/profiles/overwrite/overwrite_view.h"

#include "common/error_sink.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/actions/setup_action.h"
#include "providers/database/profiles.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom_content.h"
#include "views/profiles/overwrite/script_content.h"
#include "views/profiles/overwrite/standard_content.h"
#include "widgets/card.h"
#include "widgets/list_tile.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// The fixed part of a mode's card. The texts are looked up separately when needed, because they
// depend on the current language.
struct OverwriteModeLook {
    OverwriteType type;
    const char* icon;
};
// The order here is the order of the cards from left to right. A new mode also needs a case in
// both text functions and in show().
constexpr OverwriteModeLook kOverwriteModes[] = {{OverwriteType::standard, "stars"},
                               {OverwriteType::script, "rocket"},
                               {OverwriteType::custom, "dashboard_customize"}};
constexpr double kModeDescriptionOpacity = 0.8;

QString overwriteModeName(OverwriteType type) {
    const auto& l = currentAppLocalizations();
    switch (type) {
        case OverwriteType::standard: return l.standard();
        case OverwriteType::script: return l.script();
        case OverwriteType::custom: return l.overwriteTypeCustom();
    }
    // Reached only by a value outside the listed modes, which gets an empty text.
    return {};
}

QString overwriteModeDescription(OverwriteType type) {
    const auto& l = currentAppLocalizations();
    switch (type) {
        case OverwriteType::standard: return l.standardModeDesc();
        case OverwriteType::script: return l.scriptModeDesc();
        case OverwriteType::custom: return l.overwriteTypeCustomDesc();
    }
    return {};
}

// Wraps the content so that it scrolls along one axis only; the other axis has its scroll bar
// switched off. The scroll area takes ownership of the content.
QScrollArea* overwriteScrollArea(Qt::Orientation orientation, QWidget* content) {
    auto* scroll = new QScrollArea;
    // Lets the content grow with the viewport; otherwise it would keep its own size and the
    // stretches inside would have no effect.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const bool vertical = orientation == Qt::Vertical;
    scroll->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    ScrollBehavior::apply(scroll, orientation);
    return scroll;
}

}  // namespace

OverwriteView::OverwriteView(StateContainer& container, std::int64_t profileId, RuleListOptions ruleOptions,
                             QWidget* parent)
    : QWidget(parent), container_(&container), profileId_(profileId), ruleOptions_(std::move(ruleOptions)) {
    const auto& l = currentAppLocalizations();
    // The mode contents are not handed the profile id when they are built, so it is placed on this
    // page, their ancestor.
    ProfileIdProvider::place(this, profileId_);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    // The mode header: the cards side by side, then the mode's description.
    columnLayout->addWidget(new InfoHeader(Info{l.overrideMode(), {}}));
    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(SpacingTokens::l, SpacingTokens::xs, SpacingTokens::l, SpacingTokens::xs);
    stripRow->setSpacing(SpacingTokens::s);
    for (const OverwriteModeLook& mode : kOverwriteModes) {
        const OverwriteType type = mode.type;
        // The card starts unselected and its tap does not select it; show() does that once the
        // stored type has changed.
        CommonCard* card = makeSettingInfoCard(Info{overwriteModeName(type), QString::fromLatin1(mode.icon)}, false,
                                               [this, type] { handleChangeType(type); });
        card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        cards_[type] = card;
        stripRow->addWidget(card);
    }
    // Takes up the spare width, so the fixed-size cards stay together on the left.
    stripRow->addStretch(1);
    auto* stripScroll = overwriteScrollArea(Qt::Horizontal, strip);
    stripScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read after the cards are added, since their height decides it. With the height fixed, the
    // strip takes no further share of the column.
    stripScroll->setFixedHeight(strip->sizeHint().height());
    columnLayout->addWidget(stripScroll);

    TextStyle descriptionStyle = currentTheme().text.bodySmall;
    QColor descriptionColor = currentTheme().colors.onSurfaceVariant;
    descriptionColor.setAlphaF(float(kModeDescriptionOpacity));
    descriptionStyle.color = descriptionColor;
    // Stays empty until show() sets the text of the current mode.
    description_ = new TileText(QString(), descriptionStyle);
    auto* descriptionRow = new QWidget;
    auto* descriptionLayout = new QVBoxLayout(descriptionRow);
    descriptionLayout->setContentsMargins(SpacingTokens::l, SpacingTokens::s, SpacingTokens::l, SpacingTokens::s);
    descriptionLayout->addWidget(description_);
    columnLayout->addWidget(descriptionRow);

    contentHost_ = new QWidget;
    auto* hostLayout = new QVBoxLayout(contentHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // The content gets the height left under the header, while the column as a whole scrolls when
    // it needs more.
    columnLayout->addWidget(contentHost_, 1);

    ScaffoldOptions options;
    options.title = l.override();
    scaffold_ = new CommonScaffold(overwriteScrollArea(Qt::Vertical, column), std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // The parsed profile stays loaded while the page is open, whichever
    // mode is shown: the custom pages and the quick fill read it.
    container.watch(this, clashConfigProvider(profileId_), [](const AsyncValue<ClashConfig>&) {});
    // Comes last, because show() uses the cards, the description and the content host made above.
    container.watch(this, overwriteTypeProvider(std::optional<std::int64_t>(profileId_)),
                    [this](const OverwriteType& type) { show(type); });
}

OverwriteView::~OverwriteView() {
    if (!container_) return;
    // Changes made on the page are applied once, on leaving, rather than after each edit. An
    // exception leaving a destructor would end the program, so the call runs inside guarded.
    guarded("OverwriteView.autoApplyProfile", [&] { container_->holder(setupActionProvider).autoApplyProfile(); });
}

CommonCard* OverwriteView::modeCard(OverwriteType type) const {
    const auto found = cards_.find(type);
    // A type without a card gives null, so callers have to check.
    return found == cards_.end() ? nullptr : found->second;
}

QString OverwriteView::description() const {
    return description_->text();
}

void OverwriteView::handleChangeType(OverwriteType type) {
    if (!container_) return;
    guarded("OverwriteView.changeType", [&] {
        // The profile is changed through a copy that differs only in its type. Nothing is redrawn
        // here; the watch on the type brings the change back to show().
        container_->holder(profilesProvider).updateProfile(profileId_, [type](const Profile& profile) {
            return copyWith(profile, [type](Profile& p) { p.overwriteType = type; });
        });
    });
}

void OverwriteView::show(OverwriteType type) {
    // The selection and the description are refreshed on each call, even when the content below
    // stays.
    for (const auto& [cardType, card] : cards_) card->setSelected(cardType == type);
    description_->setText(overwriteModeDescription(type));
    // The same type again keeps the content and whatever state it holds. built_ is needed for the
    // first call, when shown_ does not yet stand for any content.
    if (built_ && type == shown_) return;
    built_ = true;
    shown_ = type;
    if (content_) {
        // The deletion waits for the event loop, so the old content is hidden at once; otherwise
        // both contents would share the host until then.
        content_->hide();
        content_->deleteLater();
    }
    switch (type) {
        // The rule options matter to this mode only; the other two contents get just the
        // container.
        case OverwriteType::standard: content_ = new StandardContent(*container_, ruleOptions_); break;
        case OverwriteType::script: content_ = new ScriptContent(*container_); break;
        case OverwriteType::custom: content_ = new CustomContent(*container_); break;
    }
    // The content is made without a parent; adding it to the layout hands it to the host, which
    // then owns it.
    contentHost_->layout()->addWidget(content_);
}

}  // namespace tessarin
