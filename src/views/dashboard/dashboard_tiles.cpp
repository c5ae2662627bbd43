/*
 * Builds the cards of the dashboard: a factory picks a tile class for a widget kind, and each tile
 * puts its content into the card its base class makes. State flows one way: a tap or toggle asks a
 * holder in the state container for a change, and a watch on the same state then redraws the
 * control. The mode strip and the traffic chart also listen for theme changes, since they paint
 * with colours worked out from the scheme. The small painted widgets at the top serve these tiles
 * and hold no application state, only what was last set on them.
 */
#include "views/dashboard/dashboard_tiles.h"

#include "common/format.h"
#include "common/layout.h"
#include "common/measure.h"
#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "pages/list_item.h"
#include "pages/sheet.h"
#include "common/text_scale.h"
#include "providers/actions/setup_action.h"
#include "providers/container/state_container.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "views/config/network_view.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/donut_chart.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/loading.h"
#include "widgets/message_dialog.h"
#include "widgets/switchers.h"
#include "widgets/tab_bar.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
// Named, not anonymous: batched compilation puts several files in one unit.
namespace dashboard_tiles_impl {

// Read at each use: the theme's brightness may have changed since the last build.
CommonTheme themeColors() {
    return CommonTheme(currentTheme().colors, TextScale::current());
}

// Serves both as the value of a tab segment and as the key of its localised label, and
// enumFromText turns it back into a Mode when a tab is chosen. The length is passed along, so the
// name need not end in a null character.
QString modeName(Mode mode) {
    const auto name = enumName(mode);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Works on its own copy of the style. The colour is replaced even when `color` is empty, which
// clears one the style had; `grow` is added to the size and leaves the line height alone, so size
// 14 with a grow of 1 becomes 15.
TextStyle styled(TextStyle style, std::optional<QColor> color, double grow = 0) {
    style.color = std::move(color);
    style.size += grow;
    return style;
}

// A Material glyph of a fixed size and colour (none: the palette's text).
class Glyph final : public QWidget {
public:
    Glyph(QString name, double size, std::optional<QColor> color, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)) {
        // Rounded up so that a fractional size is not cut off: 19.2 gives a square of 20.
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        // Clicks pass through to the widget beneath, so the glyph leaves no dead spot on a
        // pressable card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The fallback is looked up at paint time, so a glyph without a colour follows later
        // palette changes.
        MaterialIcons::paint(p, rect(), name_, color_.value_or(palette().color(QPalette::WindowText)));
    }

private:
    QString name_;
    double size_;
    std::optional<QColor> color_;
};

// A strip in one colour.
class Strip final : public QWidget {
public:
    explicit Strip(QWidget* parent = nullptr) : QWidget(parent) {}
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// One figure line: arrow, value, and the unit at the right.
class FigureLine final : public QWidget {
public:
    FigureLine(QString icon, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), icon_(std::move(icon)), color_(color) {
        setFixedHeight(int(std::ceil(style().lineHeight * TextScale::current())));
    }
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }
    // Value and unit are kept apart because they are drawn at opposite ends of the line and in
    // different strengths.
    void setFigure(const TrafficShow& show) {
        value_ = QString::fromStdString(show.value);
        unit_ = QString::fromStdString(show.unit);
        update();
    }
    [[nodiscard]] std::pair<QString, QString> figure() const { return {value_, unit_}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double icon = 14;
        // The icon stays 14 wide whatever the text scale, and is centred on the line: a height of
        // 20 puts its top at 3.
        MaterialIcons::paint(p, QRectF(0, (height() - icon) / 2, icon, icon), icon_, color_);
        const QColor text = palette().color(QPalette::WindowText);
        p.setFont(style().font(TextScale::current()));
        QColor faded = text;
        faded.setAlphaF(0.6);
        // Text starts at 22, the icon's 14 plus a gap of 8. Unit and value share this rectangle
        // and differ only in alignment, so nothing reserves room between them.
        const QRectF rest = rect().adjusted(int(icon + 8), 0, 0, 0);
        p.setPen(faded);
        p.drawText(rest, Qt::AlignRight | Qt::AlignVCenter, unit_);
        p.setPen(text);
        p.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, value_);
    }

private:
    // Hides QWidget::style() within this class: a plain style() here gives the text style, not the
    // QStyle. Reading the theme on each call lets a repaint pick up a changed font.
    static TextStyle style() { return currentTheme().text.bodySmall; }
    QString icon_;
    QColor color_;
    QString value_;
    QString unit_;
};

// Two swatches with their texts, one above the other.
class Legend final : public QWidget {
public:
    Legend(QColor up, QColor down, QWidget* parent = nullptr) : QWidget(parent), up_(up), down_(down) {}
    void setColors(const QColor& up, const QColor& down) {
        up_ = up;
        down_ = down;
        update();
    }
    // The width it needs: the wider text plus the swatch and its gap.
    [[nodiscard]] double needed() const {
        const AppLocalizations& l = currentAppLocalizations();
        const QFontMetricsF m(currentTheme().text.bodySmall.font(scale()));
        // The 24 is the 20 wide swatch plus a gap of 4, and has to match the offsets in
        // paintEvent. Texts 40 and 55 wide need 79. ChartRow compares this with the space left
        // beside the chart.
        return std::max(m.horizontalAdvance(l.upload()), m.horizontalAdvance(l.download())) + 24;
    }
    [[nodiscard]] QSize sizeHint() const override {
        const double line = currentTheme().text.bodySmall.lineHeight * scale();
        // Two text lines with a gap of 4 between them: a scaled line height of 16 asks for 36.
        return {int(std::ceil(needed())), int(std::ceil(line * 2 + 4))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppLocalizations& l = currentAppLocalizations();
        const double line = currentTheme().text.bodySmall.lineHeight * scale();
        // Centres the two lines as one block. With a height of 100 and a line of 16 the block is
        // 36 high, so the rows start at 32 and 52, and the swatches, 8 high, at 36 and 56.
        const double top = (height() - (line * 2 + 4)) / 2;
        p.setFont(currentTheme().text.bodySmall.font(scale()));
        int row = 0;
        // Upload comes first, then download, the order refresh also uses for the chart's segments.
        // The list of pairs lives until the loop ends, so the bound colour and text stay valid.
        for (const auto& [color, text] : {std::pair{up_, l.upload()}, std::pair{down_, l.download()}}) {
            const double y = top + row++ * (line + 4);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(0, y + (line - 8) / 2, 20, 8), 3, 3);
            p.setPen(palette().color(QPalette::WindowText));
            const QRectF box(24, y, width() - 24, line);
            // Elided against the box, so a legend given less than needed() shortens its text
            // instead of drawing past the edge.
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width())));
        }
    }

private:
    static double scale() { return TextScale::current(); }
    QColor up_, down_;
};

// Keeps the chart square in the free height and drops the legend when it does not fit.
class ChartRow final : public QWidget {
public:
    ChartRow(DonutChart* chart, Legend* legend, QWidget* parent = nullptr)
        : QWidget(parent), chart_(chart), legend_(legend) {
        // Both become children of this row, which then owns them. There is no layout here;
        // resizeEvent alone places them.
        chart_->setParent(this);
        legend_->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Leaves 12 above and 12 below the chart. A row 200 wide and 124 high gives a side of 100,
        // the legend starts at 108, and it is shown if it needs at most 92. The lower bound of 0
        // covers a row less than 24 high, where the subtraction goes negative.
        const int side = std::max(0, std::min(width(), height() - 24));
        chart_->setGeometry(0, 12, side, side);
        const int left = side + 8;
        const bool fits = legend_->needed() <= width() - left;
        // The chart's side does not depend on the legend, so hiding it leaves the chart where it
        // is.
        legend_->setVisible(fits);
        if (fits) legend_->setGeometry(left, 12, width() - left, side);
    }

private:
    DonutChart* chart_;
    Legend* legend_;
};

// Without any info the result is an empty string; with a code that is not two Latin letters it is
// the code itself, as countryCodeToEmoji returns it.
QString countryFlagOrText(const std::optional<IpInfo>& info) {
    return info ? countryCodeToEmoji(QString::fromStdString(info->countryCode)) : QString();
}

}  // namespace dashboard_tiles_impl
using namespace dashboard_tiles_impl;

// Shifts each letter to its regional indicator symbol, a pair of which emoji fonts draw as a flag:
// "us" becomes "US", then U+1F1FA and U+1F1F8. Anything other than two letters A to Z, such as
// "U1" or an empty code, comes back as given, without the upper case.
QString countryCodeToEmoji(const QString& code) {
    const QString upper = code.toUpper();
    if (upper.size() != 2) return code;
    QString out;
    for (const QChar c : upper) {
        if (c < u'A' || c > u'Z') return code;
        const char32_t point = char32_t(c.unicode()) + 127397;
        // These code points lie above U+FFFF, so each takes two UTF-16 units and a single QChar
        // could not hold it.
        out += QString::fromUcs4(&point, 1);
    }
    return out;
}

// Has to agree with the row count each tile's constructor hands to DashboardTile, since that count
// fixes the tile's real height. Both say 2 for the outbound mode list and traffic usage, and 1 for
// the others.
int dashboardTileRows(DashboardWidget widget) {
    return widget == DashboardWidget::outboundMode || widget == DashboardWidget::trafficUsage ? 2 : 1;
}

// The tile is created without a parent, so the caller has to give it one or delete it. A value
// outside the listed kinds yields null, which the caller must expect. With no default label, a
// compiler that checks enum switches can point out a kind added later.
QWidget* buildDashboardTile(DashboardWidget widget, StateContainer& container) {
    switch (widget) {
        case DashboardWidget::outboundModeV2: return new OutboundModeV2Tile(container);
        case DashboardWidget::outboundMode: return new OutboundModeTile(container);
        case DashboardWidget::trafficUsage: return new TrafficUsageTile(container);
        case DashboardWidget::networkDetection: return new NetworkDetectionTile(container);
        case DashboardWidget::tunButton:
        case DashboardWidget::systemProxyButton:
        // Not offered on this desktop; the TUN card stands in should a build ever ask.
        case DashboardWidget::vpnButton: return new QuickSwitchTile(widget, container);
    }
    return nullptr;
}

// Lays out the frame the tiles share: an empty body inside a card that fills the tile. The
// container is kept by reference and read again later, so it must outlive the use of the tile.
DashboardTile::DashboardTile(StateContainer& container, int rows, const QString& title, const QString& icon,
                             std::function<void()> onPressed)
    : container_(container), rows_(rows), body_(new QWidget) {
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    CommonCardOptions options;
    // A tile without an action gets a function that does nothing, so the card's options hold
    // something callable either way.
    options.onPressed = onPressed ? std::move(onPressed) : [] {};
    // With an empty title the card gets no header and the icon is ignored. The tabbed mode tile
    // and network detection rely on this and fill the whole card themselves.
    if (!title.isEmpty()) options.info = Info{title, icon};
    card_ = new CommonCard(body_, std::move(options), this);
    // A button keeps its own height by default; the card fills the tile's fixed height.
    card_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    // During construction this call resolves to DashboardTile's own sizeHint, even if a derived
    // class overrides it. It needs rows_, which is already set by the initialiser list.
    setFixedHeight(sizeHint().height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Appends to the body's layout, which makes the body the parent. A second call would add another
// widget below the first, not replace it, so each tile builds its content whole and calls this
// once.
void DashboardTile::setContent(QWidget* content) {
    body_->layout()->addWidget(content);
}

QSize DashboardTile::sizeHint() const {
    return {160, int(std::round(getWidgetHeight(rows_)))};
}

// Shows one radio row per mode. Tapping a row, or a choice made through the group, calls
// changeMode; the watch on the stored mode then places the group again with the new value.
OutboundModeTile::OutboundModeTile(StateContainer& container)
    : DashboardTile(container, 2, currentAppLocalizations().outboundMode(), QStringLiteral("call_split"),
                    {}) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);
    // The callbacks below can outlive the container; the pointer turns null when it is destroyed
    // and they then do nothing.
    QPointer<StateContainer> c(&container);
    const double lineHeight = currentTheme().text.bodyMedium.lineHeight;
    for (const Mode mode : allValues<Mode>()) {
        ListItemOptions options;
        options.padding = QMarginsF(NumExt::ap(12), 0, NumExt::ap(16), 0);
        options.horizontalTitleGap = 8;
        options.minVerticalPadding = 0;
        // Shares the tile's height, less the two margins of 12, among three rows, but caps a row
        // at the text line plus 16. With a line of 20 the cap is 36: a tile of 180 would allow 52
        // and gets 36, one of 120 gets 32.
        options.minHeight = std::min((getWidgetHeight(2) - 24) / 3, lineHeight + 16);
        // Modes travel through the radio group as plain ints. The row's value here and the group's
        // value below must use the same form to match, and the group's callback casts the int back
        // to Mode.
        options.delegate = RadioDelegate{QVariant::fromValue(int(mode)), [c, mode] {
                                             if (c) c->holder(setupActionProvider).changeMode(mode);
                                         }};
        auto* title = new TooltipText(lookupByText(modeName(mode)), TextStyleExtension::toSoftBold(currentTheme().text.bodyMedium));
        auto* row = new ListItem(title, std::move(options));
        rows_.push_back(row);
        column->addWidget(row);
    }
    column->addStretch();
    setContent(content);
    container.watch(content, select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mode; }),
                    [content, c](const Mode& mode) {
                        RadioGroup::place(content, RadioGroupValue{QVariant::fromValue(int(mode)),
                                                                   [c](std::optional<QVariant> value) {
                                                                       // An empty choice is ignored, so the stored mode
                                                                       // stays as it is.
                                                                       if (c && value)
                                                                           c->holder(setupActionProvider)
                                                                               .changeMode(Mode(value->toInt()));
                                                                   }});
                    });
}

// The same mode choice as a tab bar over a coloured strip. The tabs start with no selection and no
// colour of their own; applyMode supplies both.
OutboundModeV2Tile::OutboundModeV2Tile(StateContainer& container)
    : DashboardTile(container, 1, QString(), QString(), {}) {
    std::vector<CommonTabBar::Segment> segments;
    for (const Mode mode : allValues<Mode>()) segments.push_back({modeName(mode), lookupByText(modeName(mode))});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new CommonTabBar(std::move(segments), std::nullopt, QColor());
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(tabs_);
    column->addLayout(inset, 1);
    strip_ = new Strip;
    strip_->setFixedHeight(int(std::round(NumExt::ap(8))));
    column->addWidget(strip_);
    setContent(content);
    QPointer<StateContainer> c(&container);
    tabs_->setOnChanged([c](const QString& value) {
        // An empty value names no mode and must not reach enumFromText.
        if (!c || value.isEmpty()) return;
        c->holder(setupActionProvider).changeMode(enumFromText<Mode>(value.toStdString()));
    });
    // Set up after the tabs and the strip exist, because applyMode uses both.
    container.watch(this, select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mode; }),
                    [this](const Mode& mode) { applyMode(mode); });
    // A new theme changes the colours but not the mode, so the current mode is read back and
    // applied again. With `this` as the receiver, Qt drops the connection when the tile is
    // destroyed.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this,
            [this] { applyMode(container_.read(patchClashConfigProvider).mode); });
}

// Gives the thumb and the strip one accent, which depends on the mode: rule and global have their
// own, and any other mode takes the tertiary container. It is worked out afresh on each call so
// that it fits the current scheme.
void OutboundModeV2Tile::applyMode(Mode mode) {
    CommonTheme theme = themeColors();
    const ColorScheme& s = theme.scheme();
    accent_ = mode == Mode::rule     ? s.secondaryContainer
              : mode == Mode::global ? theme.darken3PrimaryContainer()
                                     : s.tertiaryContainer;
    tabs_->setThumbColor(accent_);
    tabs_->setValue(modeName(mode));
    QColor faded = accent_;
    faded.setAlphaF(0.5);
    // The cast holds because the constructor puts a Strip in strip_; the colour is the accent at
    // half opacity.
    static_cast<Strip*>(strip_)->setColor(faded);
}

// One class for two settings: the system proxy kind gets its own title, icon and state, and any
// other kind is treated as TUN. The base arguments test the parameter `kind` because the member
// kind_ is not set until the base is built. Capturing `this` that early is fine, as the function
// only runs on a later press.
QuickSwitchTile::QuickSwitchTile(DashboardWidget kind, StateContainer& container)
    : DashboardTile(container, 1,
                    kind == DashboardWidget::systemProxyButton ? currentAppLocalizations().systemProxy()
                                                               : currentAppLocalizations().tun(),
                    kind == DashboardWidget::systemProxyButton ? QStringLiteral("shuffle")
                                                               : QStringLiteral("stacked_line_chart"),
                    [this] { openSheet(); }),
      kind_(kind) {
    auto* content = new QWidget;
    const QMarginsF base = baseInfoEdgeInsets();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(int(base.left()), 4, 8, 8);
    row->setSpacing(8);
    TextStyle label = TextStyleExtension::adjustSize(currentTheme().text.titleSmall, -2);
    QColor faded = currentTheme().colors.onSurface;
    faded.setAlphaF(0.8);
    label.color = faded;
    row->addWidget(new TooltipText(currentAppLocalizations().options(), label, 1), 1);
    switch_ = new CommonSwitch(false);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    setContent(content);
    QPointer<StateContainer> c(&container);
    // A toggle is a request: it updates the holder, and the watch brings the stored value back to
    // the switch. This way a change made elsewhere, for instance in the sheet, shows here too.
    if (kind_ == DashboardWidget::systemProxyButton) {
        container.watch(switch_, select(networkSettingProvider, [](const NetworkProps& n) { return n.systemProxy; }),
                        [this](const bool& on) { switch_->setValue(on); });
        connect(switch_, &ToggleButton::valueRequested, this, [c](bool on) {
            if (c)
                c->holder(networkSettingProvider).update([on](const NetworkProps& n) {
                    // The update returns a changed copy of the whole record, so the other network
                    // settings keep their values.
                    NetworkProps next = n;
                    next.systemProxy = on;
                    return next;
                });
        });
    } else {
        container.watch(switch_, select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.tun.enable; }),
                        [this](const bool& on) { switch_->setValue(on); });
        connect(switch_, &ToggleButton::valueRequested, this, [c](bool on) {
            if (c)
                c->holder(patchClashConfigProvider).update([on](const PatchClashConfig& p) {
                    // Copied whole for the same reason: only the enable flag differs, and the rest
                    // of the TUN settings and the mode stay.
                    PatchClashConfig next = p;
                    next.tun.enable = on;
                    return next;
                });
        });
    }
}

// Picks two of the network settings rows by name, in the order networkRows gives them. The names
// must match those set there exactly: a row renamed on one side only would drop out of the sheet
// without an error.
QWidget* QuickSwitchTile::buildSheetBody() const {
    const bool proxy = kind_ == DashboardWidget::systemProxyButton;
    std::vector<SettingRow> chosen;
    for (SettingRow& row : networkRows(currentAppLocalizations())) {
        const bool wanted = proxy ? (row.name == QLatin1String("SystemProxyItem") || row.name == QLatin1String("BypassDomainItem"))
                                  : (row.name == QLatin1String("TUNItem") || row.name == QLatin1String("TunStackItem"));
        if (wanted) chosen.push_back(std::move(row));
    }
    return generateListView(generateSection(buildRows(chosen, container_)));
}

void QuickSwitchTile::openSheet() {
    const QString title = kind_ == DashboardWidget::systemProxyButton ? currentAppLocalizations().systemProxy()
                                                                      : currentAppLocalizations().tun();
    // The builder may run when the tile is already gone, so it checks the guarded pointer and
    // falls back to an empty widget. The title is captured by value for the same reason.
    QPointer<QuickSwitchTile> self(this);
    (void)showSheet(this, [self, title](QWidget*) -> QWidget* {
        return new AdaptiveSheetScaffold(self ? self->buildSheetBody() : new QWidget, {title, false, {}, {}});
    });
}

// Stacks the chart row over the two figure lines. The lines have a fixed height and the chart row
// has the stretch, so the chart takes whatever height remains. Colours start out unset and are
// filled in by refresh.
TrafficUsageTile::TrafficUsageTile(StateContainer& container)
    : DashboardTile(container, 2, currentAppLocalizations().trafficUsage(), QStringLiteral("data_saver_off"),
                    {}) {
    auto* content = new QWidget;
    const QMarginsF base = baseInfoEdgeInsets();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(base.left()), 0, int(base.right()), int(base.bottom()));
    column->setSpacing(0);
    chart_ = new DonutChart({});
    auto* legend = new Legend(QColor(), QColor());
    legend_ = legend;
    column->addWidget(new ChartRow(chart_, legend), 1);
    up_ = new FigureLine(IconNames::arrowUpward, QColor());
    down_ = new FigureLine(IconNames::arrowDownward, QColor());
    column->addWidget(up_);
    column->addSpacing(8);
    column->addWidget(down_);
    setContent(content);
    // The new value is not used directly: refresh reads the total itself, so the theme signal,
    // which carries no traffic, can share it.
    container.watch(this, totalTrafficProvider, [this](const Traffic&) { refresh(); });
    // The segment colours come from the scheme, which a switch of brightness replaces.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &TrafficUsageTile::refresh);
}

// Sets data and colours together so that the chart segment, the legend swatch and the arrow of one
// direction match in colour. The casts rely on the constructor having put a Legend and two
// FigureLines in these members.
void TrafficUsageTile::refresh() {
    CommonTheme theme = themeColors();
    const QColor upColor = theme.darken3PrimaryContainer();
    const QColor downColor = theme.darken2SecondaryContainer();
    const Traffic t = container_.read(totalTrafficProvider);
    chart_->setData({DonutChartData(t.up, upColor), DonutChartData(t.down, downColor)});
    static_cast<Legend*>(legend_)->setColors(upColor, downColor);
    auto* up = static_cast<FigureLine*>(up_);
    auto* down = static_cast<FigureLine*>(down_);
    up->setColor(upColor);
    down->setColor(downColor);
    up->setFigure(NumExt::traffic(t.up));
    down->setFigure(NumExt::traffic(t.down));
}

bool TrafficUsageTile::legendShown() const {
    // Asks whether the legend itself is hidden, as the last resize of its row decided. isVisible()
    // would also be false while the tile's window is not shown.
    return legend_->isVisibleTo(legend_->parentWidget());
}
std::pair<QString, QString> TrafficUsageTile::upText() const {
    return static_cast<FigureLine*>(up_)->figure();
}
std::pair<QString, QString> TrafficUsageTile::downText() const {
    return static_cast<FigureLine*>(down_)->figure();
}

// Has a fixed top row, with an icon or flag, the title and an info button, and a bottom line with
// the address or the state of the check. The two boxes that change are filled by the watch at the
// end.
NetworkDetectionTile::NetworkDetectionTile(StateContainer& container)
    : DashboardTile(container, 1, QString(), QString(), {}) {
    const Theme& t = currentTheme();
    const QMarginsF base = baseInfoEdgeInsets();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget;
    top->setFixedHeight(int(std::ceil(t.text.titleMedium.lineHeight + 16)));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(int(base.left()), int(base.top()), int(base.right()), 0);
    topRow->setSpacing(0);
    leading_ = new FadeThroughBox(Qt::AlignLeft | Qt::AlignVCenter);
    // A fixed width keeps the title in place when the box changes between the glyph and a flag.
    leading_->setFixedWidth(int(std::ceil(t.text.titleMedium.lineHeight + 4)));
    topRow->addWidget(leading_);
    topRow->addSpacing(8);
    topRow->addWidget(new TooltipText(currentAppLocalizations().networkDetection(),
                                      styled(t.text.titleSmall, t.colors.onSurfaceVariant), 1),
                      1);
    topRow->addSpacing(2);
    auto* info = new CommonIconButton(IconButtonRole::standard, QStringLiteral("info_outline"));
    info->setIconColor(t.colors.onSurfaceVariant);
    const int infoSide = int(std::ceil(NumExt::ap(16) + 8));
    info->setFixedSize(infoSide, infoSide);
    info_ = info;
    topRow->addWidget(info);
    connect(info, &QAbstractButton::clicked, this, [this] {
        const AppLocalizations& l = currentAppLocalizations();
        (void)showMessage(this, l.detectionTip(), l.tip(), false);
    });
    column->addWidget(top);
    column->addStretch(1);

    auto* bottomHost = new QWidget;
    auto* bottomRow = new QHBoxLayout(bottomHost);
    bottomRow->setContentsMargins(int(base.left()), 0, int(base.right()), int(base.bottom()));
    bottom_ = new FadeThroughBox(Qt::AlignLeft | Qt::AlignVCenter);
    // Sized for the tallest content it gets, so a change from spinner to text does not move the
    // rows around it.
    bottom_->setFixedHeight(int(std::ceil(t.text.bodyMedium.lineHeight + 2)));
    bottomRow->addWidget(bottom_);
    column->addWidget(bottomHost);

    setContent(content);

    container.watch(this, networkDetectionProvider, [this](const NetworkDetectionState& state) {
        // Read again on each change rather than taken from the constructor's reference, so new
        // children get the colours and fonts of the present theme.
        const Theme& theme = currentTheme();
        // A known address wins over the loading flag: with both set, the flag and the address stay
        // up during a new check. Without one, the loading flag decides between the spinner and the
        // timeout text.
        if (state.ipInfo) {
            const QString flag = countryFlagOrText(state.ipInfo);
            TextStyle style = theme.text.titleMedium;
            QColor faded = theme.colors.onSurface;
            faded.setAlphaF(0.8);
            style.color = faded;
            // The emoji fonts come before the default families, so the flag is looked up in them
            // first.
            style.families = QStringList{QStringLiteral("Twemoji"), QStringLiteral("Noto Color Emoji")} +
                             TextStyle::defaultFamilies();
            // The key names what the box shows, here the prefix and the flag itself, so a
            // different country gives a different key. leadingKey and bottomKey read these keys
            // back.
            leading_->setChild(new EmojiText(flag, style, 1), QStringLiteral("flag:") + flag);
            TextStyle ipStyle = styled(theme.text.bodyMedium, faded, 1);
            bottom_->setChild(new TooltipText(QString::fromStdString(state.ipInfo->ip), ipStyle, 1),
                              QStringLiteral("ip:") + QString::fromStdString(state.ipInfo->ip));
            return;
        }
        // Loading and timeout share this glyph and the key "icon"; only the bottom line tells them
        // apart.
        leading_->setChild(new Glyph(QStringLiteral("network_check"), theme.text.titleMedium.lineHeight,
                                     theme.colors.onSurfaceVariant),
                           QStringLiteral("icon"));
        if (state.isLoading) {
            auto* star = new CommonCircleLoading;
            // Four less than the height of the bottom box: a line height of 20 gives a box of 22
            // and a spinner of 18.
            const int side = int(std::ceil(theme.text.bodyMedium.lineHeight + 2)) - 4;
            star->setFixedSize(side, side);
            bottom_->setChild(star, QStringLiteral("loading"));
        } else {
            bottom_->setChild(new TooltipText(QStringLiteral("Timeout"), styled(theme.text.bodyMedium, QColor(Qt::red), 1), 1),
                              QStringLiteral("timeout"));
        }
    });
}

// Reports the content by key, "icon" or "flag:" with the flag, so a caller can tell the state
// without looking into the child widgets.
QString NetworkDetectionTile::leadingKey() const {
    return leading_->currentKey();
}
// Gives "loading", "timeout", or "ip:" followed by the address, as the watch last set it.
QString NetworkDetectionTile::bottomKey() const {
    return bottom_->currentKey();
}

}  // namespace tessarin
