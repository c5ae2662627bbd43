/*
 * Draws a profile as a card with its title, usage and a self-refreshing update time, and a box at
 * the end that holds the menu button or a spinner. Presses and menu entries go to the callbacks in
 * ProfileItemActions, so the card itself changes no profile. The selection follows the current id
 * given from outside, and setUpdating() switches the end box.
 */
#include "views/profiles/profile_item.h"

#include "common/text_style.h"
#include "l10n/l10n.h"
#include "models/date_ext.h"
#include "widgets/buttons.h"
#include "widgets/builder.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/loading.h"
#include "widgets/popup.h"
#include "widgets/subscription_info_view.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Fixed, so the text keeps its width when the button and the spinner change places.
constexpr int kEndBox = 40;
constexpr int kInfoGap = 8;

// Replaces the style's colour with the theme's onSurface at this opacity; font settings stay as
// they were.
TextStyle withAlpha(TextStyle style, double opacity) {
    QColor color = currentTheme().colors.onSurface;
    color.setAlphaF(opacity);
    style.color = color;
    return style;
}

// Takes the fallback when the icon font cannot draw the wanted name as one glyph.
QString iconOr(const char* wanted, const char* fallback) {
    return MaterialIcons::isSingleGlyph(QString::fromLatin1(wanted)) ? QString::fromLatin1(wanted)
                                                                     : QString::fromLatin1(fallback);
}

}  // namespace

LastUpdateTimeText::LastUpdateTimeText(std::optional<DateTime> lastUpdateDate, const TextStyle& style,
                                       QWidget* parent, Scheduler* scheduler, Clock now)
    : QWidget(parent), date_(std::move(lastUpdateDate)), now_(now ? std::move(now) : Clock(&DateTime::now)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The style is captured by value, because the ticker builds new texts long after the
    // constructor's reference is gone. Each build asks the clock again, which moves the relative
    // time on.
    ticker_ = new TickBuilder(
        kInterval, [this, style](int) -> QWidget* { return new TooltipText(describe(date_, now_()), style); }, this,
        scheduler);
    layout->addWidget(ticker_);
}

QString LastUpdateTimeText::describe(const std::optional<DateTime>& lastUpdateDate, const DateTime& now) {
    if (!lastUpdateDate) return {};
    return QString::fromStdString(DateTimeExtension::getLastUpdateTimeDesc(*lastUpdateDate, AgoTexts::current(), now));
}

// Reads the text now on display, so it can be up to one interval behind the clock.
QString LastUpdateTimeText::text() const {
    auto* shown = qobject_cast<TooltipText*>(ticker_->content());
    return shown ? shown->text() : QString();
}

ProfileItem::ProfileItem(Profile profile, std::optional<std::int64_t> currentProfileId, ProfileItemActions actions,
                         QWidget* parent, Scheduler* scheduler)
    : QWidget(parent), profile_(std::move(profile)), current_(currentProfileId), actions_(std::move(actions)) {
    setObjectName(QString::number(profile_.id));
    const Theme& theme = currentTheme();

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(SpacingTokens::l, SpacingTokens::m, SpacingTokens::s, SpacingTokens::m);
    row->setSpacing(SpacingTokens::s);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TextStyle titleStyle = theme.text.titleMedium;
    titleStyle.color = theme.colors.onSurface;
    title_ = new TooltipText(titleText(), titleStyle, 1);
    column->addWidget(title_);
    const bool subscription = profile_.type() == ProfileType::url;
    column->addSpacing(kInfoGap);
    // Both conditions count: usage data on a file profile is not drawn.
    if (subscription && profile_.subscriptionInfo) {
        column->addWidget(new SubscriptionInfoView(profile_.subscriptionInfo));
    }
    lastUpdate_ = new LastUpdateTimeText(profile_.lastUpdateDate,
                                         withAlpha(theme.text.labelMedium, subscription ? 0.6 : 0.8), nullptr,
                                         scheduler);
    column->addWidget(lastUpdate_);
    row->addLayout(column, 1);

    auto* end = new QWidget;
    end->setFixedSize(kEndBox, kEndBox);
    endStack_ = new QStackedLayout(end);
    // The button is made inside the builder, so menuButton_ is null until that has run. The menu's
    // entries are likewise made when the popup is built, not with the card.
    menuBox_ = new CommonPopupBox(
        [this](CommonPopupBox::Open open) -> QWidget* {
            menuButton_ = new CommonIconButton(IconButtonRole::standard, IconNames::more);
            connect(menuButton_, &QAbstractButton::clicked, this, [open] { open({}); });
            return menuButton_;
        },
        [this]() -> QWidget* { return new CommonPopupMenu(menuItems()); });
    // Stays at index 0 for the card's whole life; setUpdating() relies on that to find its way
    // back.
    endStack_->addWidget(menuBox_);
    row->addWidget(end, 0, Qt::AlignVCenter);

    CommonCardOptions options;
    options.type = CommonCardType::plain;
    options.selected = isSelected();
    options.onPressed = [this] {
        if (actions_.select) actions_.select(profile_.id);
    };
    card_ = new CommonCard(content, options);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);
}

// Without a current profile no card is selected.
bool ProfileItem::isSelected() const { return current_ && *current_ == profile_.id; }

void ProfileItem::setCurrentProfileId(std::optional<std::int64_t> currentProfileId) {
    current_ = currentProfileId;
    card_->setSelected(isSelected());
}

void ProfileItem::setUpdating(bool updating) {
    // Repeated calls stop here, otherwise a second true would stack another spinner.
    if (updating == updating_) return;
    updating_ = updating;
    // The spinner exists only while it turns, so idle cards cost no frames.
    if (updating) {
        auto* spinnerBox = new QWidget;
        auto* spinnerLayout = new QHBoxLayout(spinnerBox);
        spinnerLayout->setContentsMargins(SpacingTokens::xs, SpacingTokens::xs, SpacingTokens::xs, SpacingTokens::xs);
        spinnerLayout->addWidget(new CommonCircleLoading);
        endStack_->addWidget(spinnerBox);
        endStack_->setCurrentWidget(spinnerBox);
    } else {
        // Removes whatever lies above the menu box. removeWidget() is what lowers the count;
        // deleteLater() alone would leave it unchanged and the loop would not end.
        while (endStack_->count() > 1) {
            QWidget* spinnerBox = endStack_->widget(1);
            endStack_->removeWidget(spinnerBox);
            spinnerBox->deleteLater();
        }
        endStack_->setCurrentIndex(0);
    }
}

QString ProfileItem::titleText() const { return QString::fromStdString(profile_.realLabel()); }

// A subscription gets edit, preview, sync, more and delete; a file lacks sync, and copy link under
// more.
std::vector<PopupMenuItemData> ProfileItem::menuItems() {
    const auto& texts = currentAppLocalizations();
    const bool subscription = profile_.type() == ProfileType::url;
    // An open menu can outlive its card, for instance when the grid drops it on a scroll, so the
    // entries hold it weakly and then do nothing.
    QPointer<ProfileItem> self(this);
    // An unset action gives an empty function rather than a wrapper around nothing, so the menu
    // can tell that the entry has no effect.
    auto bind = [self](const std::function<void(QWidget*, const Profile&)>& action) -> std::function<void()> {
        if (!action) return {};
        return [self, action] {
            if (self) action(self, self->profile_);
        };
    };
    std::vector<PopupMenuItemData> items;
    items.push_back({texts.edit().toStdString(), bind(actions_.edit), "edit"});
    items.push_back({texts.preview().toStdString(), bind(actions_.preview), "visibility"});
    if (subscription) {
        // Not made with bind(), since sync takes no context widget. The callback is therefore set
        // even without an action and checks for it when called.
        auto sync = actions_.sync;
        items.push_back({texts.sync().toStdString(),
                         [self, sync] {
                             if (self && sync) sync(self->profile_);
                         },
                         "sync"});
    }
    // Has no action of its own; it only carries the entries below it.
    PopupMenuItemData more{texts.more().toStdString(), {}, iconOr("emergency", "more_horiz").toStdString()};
    more.subItems.push_back({texts.override().toStdString(), bind(actions_.override_), "extension"});
    if (subscription) more.subItems.push_back({texts.copyLink().toStdString(), bind(actions_.copyLink), "content_copy"});
    more.subItems.push_back({texts.exportFile().toStdString(), bind(actions_.exportFile), "file_copy"});
    items.push_back(std::move(more));
    PopupMenuItemData remove{texts.delete_().toStdString(), bind(actions_.remove), "delete"};
    remove.danger = true;
    items.push_back(std::move(remove));
    return items;
}

}  // namespace tessarin
