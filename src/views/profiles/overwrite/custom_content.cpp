/*
 * Builds the editor page for a profile's custom groups and rules: two entries with count badges
 * that open the list pages, and a quick-fill banner at the bottom. Nothing is watched until a
 * profile id can be found above the widget; from then on container watches write the counts and
 * configuration flags into fields, and one refresh turns those fields into badge texts and banner
 * visibility. The quick fill runs as a coroutine that asks, reads the parsed configuration and
 * stores both halves in a single database call. It does not set the counts itself; they arrive
 * through the watches.
 */
#include "views/profiles/overwrite/custom_content.h"

#include "common/async_flow.h"
#include "common/text_scale.h"
#include "common/error_sink.h"
#include "database/database.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/container/await_data.h"
#include "providers/database/proxy_groups.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_state.h"
#include "providers/global_state.h"
#include "views/profiles/overwrite/custom_proxy_groups_view.h"
#include "views/profiles/overwrite/custom_rules_view.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/list_tile.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {
namespace {

struct CustomContentStyle {
    // An upper bound: painting caps the radius at half the plate's height, so a low badge gets
    // fully round ends.
    static constexpr double badgeRadius = 20;
    static constexpr int badgeMinWidth = 44;
    static constexpr double bannerRadius = 16;
    static constexpr int bannerMargin = 12;
};

// What the page needs to know of a parsed configuration. Being comparable, two configurations that
// differ only in content yield equal flags.
struct CustomConfigFlags {
    bool hasGroups = false;
    bool hasRules = false;
    bool operator==(const CustomConfigFlags&) const = default;
};

}  // namespace

// A rounded plate in a surface colour, with an optional centred text: the
// count badges and the quick-fill banner's frame.
class CountPlate final : public QWidget {
public:
    // The colour is kept as a function of the scheme and looked up at each paint, so a repaint
    // after a theme change uses the new colours. Being a plain function pointer, it accepts only
    // lambdas without captures.
    CountPlate(double radius, QColor (*color)(const ColorScheme&), QWidget* parent = nullptr)
        : QWidget(parent), radius_(radius), color_(color) {}
    // The size hint depends on the text, so the layout has to be told as well as the painter.
    void setText(const QString& text) {
        text_ = text;
        updateGeometry();
        update();
    }
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] QSize sizeHint() const override {
        // Without a text the plate is sized by the layout installed in it, as with the banner's
        // frame.
        if (text_.isEmpty()) return QWidget::sizeHint();
        const TextStyle& style = currentTheme().text.bodySmall;
        const double scale = TextScale::current();
        const int width = QFontMetrics(style.font(scale)).horizontalAdvance(text_) + 2 * SpacingTokens::s;
        // The minimum keeps short counts from giving a narrow badge: a padded width of 30 becomes
        // 44, one of 60 stays 60.
        return {std::max(CustomContentStyle::badgeMinWidth, width),
                int(std::ceil(style.lineHeight * scale)) + SpacingTokens::s};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme& scheme = currentTheme().colors;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_(scheme));
        // A badge 24 high gets min(20, 12) = 12, a half circle at each end; a banner 60 high keeps
        // its 16.
        const double radius = std::min(radius_, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        if (text_.isEmpty()) return;
        painter.setFont(currentTheme().text.bodySmall.font(TextScale::current()));
        painter.setPen(scheme.onSurface);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    double radius_;
    QColor (*color_)(const ColorScheme&);
};

QWidget* buildCustomProxyGroupsPage(StateContainer& container, std::int64_t profileId) {
    return new CustomProxyGroupsView(container, profileId);
}

QWidget* buildCustomRulesPage(StateContainer& container, std::int64_t profileId) {
    return new CustomRulesView(container, profileId);
}

// Each half is judged by itself, and one match is enough. Counts 0 and 5 with groups in the
// configuration give true; 0 and 5 with rules alone give false, since the rules half is already
// filled. A count of -1 matches neither test.
bool offersQuickFill(std::int64_t groupCount, std::int64_t ruleCount, bool hasGroups, bool hasRules) {
    return (groupCount == 0 && hasGroups) || (ruleCount == 0 && hasRules);
}

// A friend of CustomContent, so that the coroutine can reach its private container.
struct CustomContentFlows {
    static QCoro::Task<void> useDefault(CustomContent* content, std::int64_t profileId) {
        const LifetimeGuard alive(content);
        const auto& l = currentAppLocalizations();
        const std::optional<bool> answer = co_await alive(globalState().showMessage(l.confirmOverwriteTip().toStdString()));
        // A dialog closed without an answer counts as a refusal, just like an explicit no.
        if (answer != std::optional<bool>(true)) co_return;
        ClashConfig config;
        try {
            // The last use of the page in this flow; the steps after it work on the database and
            // local values, which is why they can outlive the page. If the read fails, the error
            // is shown and nothing is written.
            config = co_await alive(awaitData(content->container_, clashConfigProvider(profileId)));
        } catch (const std::exception&) {
            globalState().showNotifier(ErrorSink::describe(std::current_exception()));
            co_return;
        }
        // Confirmed and read: the fill goes on if the page closes meanwhile.
        // A half that holds data keeps it; only an empty half is filled.
        const LifetimeGuard always(std::function<bool()>([] { return true; }));
        // Read afresh instead of relying on the page's counts, which may be older than the answer
        // to the dialog.
        std::vector<ProxyGroup> groups = co_await always(database().get(database().proxyGroupsDao().query(profileId)));
        std::vector<Rule> rules =
            co_await always(database().get(database().rulesDao().queryProfileCustomRules(profileId)));
        if (groups.empty()) groups = config.proxyGroups;
        if (rules.empty()) rules = config.rules;
        // Both halves go in together, so a kept half is passed back as it was read. With 3 groups
        // and no rules stored, and 5 groups and 40 rules in the configuration, this passes the 3
        // stored groups and the 40 rules.
        co_await always(database().setProfileCustomData(profileId, std::move(groups), std::move(rules)));
    }
};

CustomContent::CustomContent(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const auto& l = currentAppLocalizations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new InfoHeader(Info{l.custom(), {}}));
    auto surfaceHighest = [](const ColorScheme& s) { return s.surfaceContainerHighest; };
    groupsEntry_ = new MoreActionButton(l.proxyGroup(), [this] { handleToProxyGroupsView(); });
    groupBadge_ = new CountPlate(CustomContentStyle::badgeRadius, surfaceHighest);
    groupsEntry_->setLabelBadge(groupBadge_);
    column->addWidget(groupsEntry_);
    rulesEntry_ = new MoreActionButton(l.rule(), [this] { handleToRulesView(); });
    ruleBadge_ = new CountPlate(CustomContentStyle::badgeRadius, surfaceHighest);
    rulesEntry_->setLabelBadge(ruleBadge_);
    column->addWidget(rulesEntry_);
    // The banner sits at the bottom of the room the page leaves.
    column->addStretch(1);

    banner_ = new QWidget;
    auto* bannerOuter = new QVBoxLayout(banner_);
    const int margin = CustomContentStyle::bannerMargin;
    bannerOuter->setContentsMargins(margin, margin, margin, margin);
    // A plate that is given no text: it paints the background and takes its size from the row
    // inside.
    auto* frame = new CountPlate(CustomContentStyle::bannerRadius,
                                 [](const ColorScheme& s) { return s.surfaceContainerLow; });
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(SpacingTokens::l, SpacingTokens::s, SpacingTokens::s, SpacingTokens::s);
    row->setSpacing(SpacingTokens::m);
    row->addWidget(new TileText(l.configDataDetected(), currentTheme().text.bodyMedium), 1, Qt::AlignVCenter);
    quickFill_ = new CommonButton(ButtonRole::tonal, l.quickFill());
    connect(quickFill_, &QAbstractButton::clicked, this, [this] { (void)handleUseDefault(); });
    row->addWidget(new CommonMinFilledButtonTheme(quickFill_));
    bannerOuter->addWidget(frame);
    column->addWidget(banner_);
    // Needs the badges and the banner, so it follows their creation; with both counts still at -1
    // the banner starts hidden. The watches come after it because their callbacks refresh the same
    // widgets.
    refresh();
    followProfile();
}

bool CustomContent::event(QEvent* event) {
    // The profile comes from above, so it is known once the editor is placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followProfile();
    return QWidget::event(event);
}

// Called from the constructor and on each reparenting or show, but takes effect once. Without an
// id it returns and waits for the next such event; once an id is found it is kept, so the watches
// are not registered twice and a later move under another provider changes nothing.
void CustomContent::followProfile() {
    const auto id = ProfileIdProvider::of(this);
    if (!id || profileId_) return;
    profileId_ = id;
    const std::int64_t profileId = *id;
    // A count without a value becomes -1 and not 0, otherwise the quick fill would be offered
    // before it is known that a half is empty.
    auto count = [](const AsyncValue<std::int64_t>& value) { return value.valueOr(-1); };
    container_.watch(this, proxyGroupsCountProvider(profileId), [this, count](const AsyncValue<std::int64_t>& v) {
        groupCount_ = count(v);
        refresh();
    });
    container_.watch(this, customRulesCountProvider(profileId), [this, count](const AsyncValue<std::int64_t>& v) {
        ruleCount_ = count(v);
        refresh();
    });
    // The latest parsed configuration, also while it reloads or failed.
    container_.watch(this, select(clashConfigProvider(profileId), [](const AsyncValue<ClashConfig>& value) {
                         // With no configuration to look at, both flags are false and the banner
                         // stays hidden.
                         const auto& config = value.value();
                         return config ? CustomConfigFlags{!config->proxyGroups.empty(), !config->rules.empty()} : CustomConfigFlags{};
                     }),
                     [this](const CustomConfigFlags& flags) {
                         hasGroups_ = flags.hasGroups;
                         hasRules_ = flags.hasRules;
                         refresh();
                     });
    // The lists the group and rule pages read stay loaded meanwhile.
    container_.watch(this, proxyGroupsProvider(profileId), [](const auto&) {});
    container_.watch(this, profileCustomRulesProvider(profileId), [](const auto&) {});
    container_.watch(this, customOverwriteDateProvider(profileId), [](const auto&) {});
}

// Derives everything shown from the four fields, so the watches may report in whatever order they
// like; each sets its own field first.
void CustomContent::refresh() {
    groupBadge_->setText(QString::number(groupCount_));
    ruleBadge_->setText(QString::number(ruleCount_));
    banner_->setVisible(offersQuickFill(groupCount_, ruleCount_, hasGroups_, hasRules_));
}

QString CustomContent::groupCountText() const {
    return groupBadge_->text();
}

QWidget* CustomContent::groupBadge() const {
    return groupBadge_;
}

QString CustomContent::ruleCountText() const {
    return ruleBadge_->text();
}

QWidget* CustomContent::banner() const {
    // Asks for visibility relative to this editor, so the answer does not depend on whether the
    // editor itself is on screen yet.
    return banner_->isVisibleTo(const_cast<CustomContent*>(this)) ? banner_ : nullptr;
}

void CustomContent::handleToProxyGroupsView() {
    // A tap before the profile is known does nothing.
    if (profileId_) (void)BaseNavigator::push<QVariant>(this, buildCustomProxyGroupsPage(container_, *profileId_));
}

void CustomContent::handleToRulesView() {
    if (profileId_) (void)BaseNavigator::push<QVariant>(this, buildCustomRulesPage(container_, *profileId_));
}

// Without a profile the returned future is already finished and no question is asked. The id is
// handed over by value, so the flow does not read it from the page later.
QFuture<void> CustomContent::handleUseDefault() {
    if (!profileId_) return QtFuture::makeReadyFuture();
    return asFuture(CustomContentFlows::useDefault(this, *profileId_));
}

}  // namespace tessarin
