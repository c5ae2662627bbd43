#include "views/proxies/proxy_card.h"

#include "common/animation_controller.h"
#include "common/async_flow.h"
#include "common/colors.h"
#include "common/measure.h"
#include "common/scheduler.h"
#include "common/text_ops.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/app_services.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/delay_test.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QCache>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

namespace tessarin {
namespace {

Measure& proxyCardMeasure() {
    GlobalState& global = globalState();
    if (!global.measure.isSet() || !global.measure.get()) {
        // Before any theme build (tests, gallery): metrics of the current theme.
        global.measure.set(std::make_shared<Measure>(currentTheme().text, TextScale::current()));
    }
    return *global.measure.get();
}

// Every card of a list has the same size and one of a few looks, and
// stroking a rounded outline is a good part of a card's paint: each look is
// drawn once into a picture and copied.
struct CardShapeKey {
    QSize size;
    QRgb fill;
    QRgb layer;
    QRgb border;
    bool hasLayer;
    bool hasBorder;
    int ratio;  // device pixel ratio times 100
    bool operator==(const CardShapeKey&) const = default;
};

size_t qHash(const CardShapeKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.size.width(), key.size.height(), key.fill, key.layer, key.border, key.hasLayer,
                      key.hasBorder, key.ratio);
}

constexpr int kCardShapes = 32;
constexpr int kShapeBand = 64;  // device pixels

void drawCardShape(QPainter& painter, QSize size, const QColor& fill, const std::optional<QColor>& layer,
                   const std::optional<QColor>& border) {
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, ProxyCard::kStyle.radius, ProxyCard::kStyle.radius);
    painter.fillPath(shape, fill);
    if (layer) painter.fillPath(shape, *layer);
    if (border) {
        painter.setPen(QPen(*border, 1));
        painter.drawPath(shape);
    }
}

void paintCardShape(QPainter& painter, QSize size, const QColor& fill, const std::optional<QColor>& layer,
                    const std::optional<QColor>& border) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (painter.worldTransform().type() > QTransform::TxTranslate || size.isEmpty()) {
        painter.save();
        drawCardShape(painter, size, fill, layer, border);
        painter.restore();
        return;
    }
    static QCache<CardShapeKey, QPixmap> shapes(kCardShapes);
    const CardShapeKey key{size,
                           fill.rgba(),
                           layer ? layer->rgba() : 0,
                           border ? border->rgba() : 0,
                           layer.has_value(),
                           border.has_value(),
                           int(std::lround(ratio * 100))};
    QPixmap* picture = shapes.object(key);
    if (!picture) {
        auto made = std::make_unique<QPixmap>(size * ratio);
        made->setDevicePixelRatio(ratio);
        made->fill(Qt::transparent);
        {
            QPainter inner(made.get());
            inner.setRenderHints(painter.renderHints());
            drawCardShape(inner, size, fill, layer, border);
        }
        picture = made.get();
        shapes.insert(key, made.release());
    }
    // The raster engine splits a blend of 96 lines or more across its thread
    // pool, and starting those tasks costs more than blending a card: the
    // shape is copied in bands short enough to stay on this thread.
    // A fractional ratio would place bands between pixels: drawn whole.
    const int whole = int(std::lround(ratio));
    if (whole < 1 || std::abs(ratio - whole) > 1e-6) {
        painter.drawPixmap(QPointF(0, 0), *picture);
        return;
    }
    const int lines = picture->height();
    const int step = kShapeBand - kShapeBand % whole;
    for (int from = 0; from < lines; from += step) {
        const int band = std::min(step, lines - from);
        painter.drawPixmap(QPointF(0, from / whole), *picture, QRectF(0, from, picture->width(), band));
    }
}

// The bolt is a ligature of the icon font, shaped again on every draw:
// kept as a picture per size, colour and place within a pixel.
struct BoltKey {
    QSizeF size;
    QRgb color;
    int phaseX;  // where in its pixel the square starts, in 64ths
    int phaseY;
    bool operator==(const BoltKey&) const = default;
};

size_t qHash(const BoltKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.size.width(), key.size.height(), key.color, key.phaseX, key.phaseY);
}

constexpr int kBolts = 16;

}  // namespace

void paintDelayBolt(QPainter& painter, const QRectF& square, const QColor& color) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (painter.worldTransform().type() > QTransform::TxTranslate || ratio != 1.0 || painter.opacity() != 1.0 ||
        square.isEmpty()) {
        MaterialIcons::paint(painter, square, IconNames::bolt, color);
        return;
    }
    const QPointF device = painter.combinedTransform().map(square.topLeft());
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    const int phaseX = int(std::lround((device.x() - whole.x()) * 64));
    const int phaseY = int(std::lround((device.y() - whole.y()) * 64));
    const BoltKey key{square.size(), color.rgba(), phaseX, phaseY};
    // Room for the glyph's soft edges around its square.
    const int pad = int(std::ceil(square.height() / 4));
    static QCache<BoltKey, QImage> bolts(kBolts);
    QImage* picture = bolts.object(key);
    if (!picture) {
        const QSize size(int(std::ceil(square.width())) + 2 * pad + 1, int(std::ceil(square.height())) + 2 * pad + 1);
        auto made = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter inner(made.get());
            inner.setRenderHints(painter.renderHints());
            MaterialIcons::paint(inner, QRectF(QPointF(pad + phaseX / 64.0, pad + phaseY / 64.0), square.size()),
                                 IconNames::bolt, color);
        }
        picture = made.get();
        bolts.insert(key, made.release());
    }
    // Placed so its pixels land on whole device pixels.
    painter.drawImage(square.topLeft() - (device - whole) - QPointF(pad, pad), *picture);
}

double getItemHeight(ProxyCardType cardType, Measure& measure) {
    const double bodyMedium = measure.bodyMediumHeight();
    const double bodySmall = measure.bodySmallHeight();
    switch (cardType) {
        case ProxyCardType::expand: return 2 * bodyMedium + bodySmall + 28 + measure.labelSmallHeight() + 6;
        case ProxyCardType::shrink: return 2 * bodyMedium + bodySmall + 28;
        case ProxyCardType::min: return bodyMedium + bodySmall + 28;
    }
    return 0;
}

double getItemHeight(ProxyCardType cardType) {
    return getItemHeight(cardType, proxyCardMeasure());
}

double scrollToSelectedOffset(std::int64_t index, std::int64_t columns, double itemHeight) {
    const std::int64_t rows = columns > 0 ? index / columns : 0;
    return double(rows) * itemHeight + double(rows - 1) * 8;
}

double getScrollToSelectedOffset(StateContainer& container, const std::string& groupName,
                                 const ProxyMembers& proxies) {
    const auto selected = container.read(selectedProxyNameProvider(groupName));
    std::int64_t index = 0;
    if (selected) {
        const auto it = std::find_if(proxies.begin(), proxies.end(), [&](const Proxy& p) { return p.name == *selected; });
        if (it != proxies.end()) index = it - proxies.begin();
    }
    const auto cardType = container.read(proxiesStyleSettingProvider).cardType;
    return scrollToSelectedOffset(index, container.read(proxiesColumnsProvider), getItemHeight(cardType));
}

namespace {

bool cardFacesWarmed = false;

// One font and one script of the sample: each loads about one face.
struct FaceStep {
    QFont font;
    QString sample;
};

std::vector<FaceStep> cardFaceSteps() {
    const Theme& theme = currentTheme();
    const double scale = TextScale::current();
    // Names are commonly a flag, Han or kana and Latin with digits; group
    // headers show the selected name in their second line. Every printable
    // ASCII glyph is drawn once: each costs its own load the first time.
    const QStringList samples{QStringLiteral("Node 12 | x1.5 ms ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                              QStringLiteral("abcdefghijklmnopqrstuvwxyz 0123456789"),
                              QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
                              QStringLiteral("\u9999\u6E2F"),
                              QStringLiteral("\u30C6\u30B9\u30C8"),
                              QStringLiteral("\U0001F1ED\U0001F1F0")};
    std::vector<FaceStep> steps;
    for (const QFont& font : {theme.text.bodyMedium.font(scale), theme.text.bodySmall.font(scale),
                              theme.text.labelSmall.font(scale), theme.text.labelMedium.font(scale)})
        for (const QString& sample : samples) steps.push_back({font, sample});
    steps.push_back({theme.text.titleMedium.font(scale), samples.front()});
    // The icon font at the sizes of the cards' and headers' icons (34: a
    // header's group icon at the default text scale).
    for (const int side : {14, 16, 18, 24, 34}) steps.push_back({MaterialIcons::font(side), IconNames::bolt});
    return steps;
}

void warmFace(const FaceStep& step) {
    warmTextFaces({step.font}, step.sample);
}

// Loading every face in one go held the UI thread some 30 ms. Fallback
// lists, font files and their pages are shared between threads, so a worker
// finds them first; the UI thread's own faces then load one per turn of the
// event loop, each turn well within a frame.
QCoro::Task<void> warmCardFacesFlow() {
    const std::vector<FaceStep> steps = cardFaceSteps();
    // The worker's fonts share nothing with the UI thread's: a font keeps
    // the faces it last used in its shared data.
    std::vector<FaceStep> own;
    for (const FaceStep& step : steps) {
        QFont font;
        font.fromString(step.font.toString());
        own.push_back({font, step.sample});
    }
    auto onWorker = [own = std::move(own)] {
        for (const FaceStep& step : own) warmFace(step);
    };
    co_await QtConcurrent::run(std::move(onWorker));
    for (const FaceStep& step : steps) {
        warmFace(step);
        co_await after(uiScheduler(), std::chrono::milliseconds(0));
    }
}

void warmProxyCardFaces() {
    if (cardFacesWarmed) return;
    cardFacesWarmed = true;
    detach(warmCardFacesFlow(), "warmProxyCardFaces");
}

// Waits for the view's first paint, then warms on the next turn of the
// event loop: the page shows first and the load comes after.
class CardFaceWarmer final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                warmProxyCardFaces();
                deleteLater();
            });
        }
        return false;
    }
};

}  // namespace

void warmProxyCardFacesSoon(QWidget* view) {
    if (cardFacesWarmed) return;
    view->installEventFilter(new CardFaceWarmer(view));
}

namespace {

// The names a group's first screens show.
constexpr std::size_t kWarmedNamesPerGroup = 64;
constexpr std::size_t kMaxWarmedRuns = 256;
constexpr int kRunsPerTurn = 4;

// Runs of characters outside ASCII (a flag, a place in Han), each once.
std::vector<QString> unusualRuns(const SharedGroups& groups) {
    std::set<std::string> seen;
    std::vector<QString> runs;
    for (const Group& group : *groups) {
        const std::size_t count = std::min(group.all.size(), kWarmedNamesPerGroup);
        for (std::size_t i = 0; i < count && runs.size() < kMaxWarmedRuns; ++i) {
            const std::string& name = group.all[i].name;
            for (std::size_t at = 0; at < name.size();) {
                if (static_cast<unsigned char>(name[at]) < 0x80) {
                    ++at;
                    continue;
                }
                std::size_t end = at;
                while (end < name.size() && static_cast<unsigned char>(name[end]) >= 0x80) ++end;
                std::string run = name.substr(at, end - at);
                if (seen.insert(run).second) runs.push_back(QString::fromStdString(run));
                at = end;
            }
        }
    }
    return runs;
}

std::set<QString> warmedRuns;

QCoro::Task<void> warmProxyNamesFlow(SharedGroups groups) {
    std::vector<QString> runs =
        co_await QtConcurrent::run([groups = std::move(groups)] { return unusualRuns(groups); });
    std::erase_if(runs, [](const QString& run) { return warmedRuns.count(run) > 0; });
    const QFont font = currentTheme().text.bodyMedium.font(TextScale::current());
    for (std::size_t at = 0; at < runs.size(); at += kRunsPerTurn) {
        const std::size_t end = std::min(runs.size(), at + kRunsPerTurn);
        QStringList sample;
        for (std::size_t i = at; i < end; ++i)
            if (warmedRuns.insert(runs[i]).second) sample.push_back(runs[i]);
        if (!sample.isEmpty()) warmTextFaces({font}, sample.join(QLatin1Char(' ')));
        co_await after(uiScheduler(), std::chrono::milliseconds(0));
    }
}

}  // namespace

void warmProxyNamesSoon(const GroupList& groups) {
    if (groups.empty()) return;
    detach(warmProxyNamesFlow(groups.shared()), "warmProxyNames");
}

DelayLook delayLookFor(std::optional<std::int64_t> displayed, const QColor& themeColor) {
    if (!displayed) return {DelayShow::bolt, {}, themeColor};
    if (*displayed == 0) return {DelayShow::testing, {}, themeColor};
    if (*displayed < 0) return {DelayShow::timeout, QStringLiteral("Timeout"), QColor::fromRgba(kDelayRed)};
    const QString text = QString::number(*displayed) + QStringLiteral(" ms");
    return {DelayShow::value, text, QColor::fromRgba(*displayed < kDelaySlow ? kDelayGreen : kDelayAmber)};
}

ProxyCard::ProxyCard(StateContainer& container, ProxyCardData data, QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), clock_(clock ? clock : &FrameClock::current()), data_(std::move(data)),
      fade_(new AnimationController(kStyle.fadeThrough, this, clock_)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    fade_->setValue(1);
    connect(fade_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    subscribe();
}

ProxyCard::~ProxyCard() = default;

void ProxyCard::bind(ProxyCardData data) {
    if (data == data_) return;
    data_ = std::move(data);
    // A press belongs to the proxy it was made on: a card rebound while the
    // button is down (a scroll under a held pointer) chooses nothing on release.
    pressed_ = false;
    pressOnDelay_ = false;
    previousLook_.reset();
    fade_->setValue(1);
    subscribe();
    update();
}

// A member that is not itself a group is described by its type alone, which
// never changes; only a group member's description follows the state.
bool describedByTypeAlone(const Proxy& proxy) {
    static const std::string kGroupTypes[] = {"Selector", "URLTest", "Fallback", "LoadBalance", "Relay"};
    return std::find(std::begin(kGroupTypes), std::end(kGroupTypes), proxy.type) == std::end(kGroupTypes);
}

// A listener keeping the group's told name and whether it is this card's proxy.
auto ProxyCard::followName(std::optional<std::string>& told, bool& isThis) {
    return [this, &told, &isThis](const auto&, const std::optional<std::string>& name) {
        told = name;
        const bool now = name && *name == data_.proxy.name;
        if (now == isThis) return;
        isThis = now;
        update();
    };
}

void ProxyCard::subscribe() {
    // A recycled card mostly shows another proxy of the same group: the
    // group's selection and mark stay subscribed and are compared again.
    const bool sameGroup = selectedSub_.isActive() && subscribedGroup_ == data_.groupName;
    if (!sameGroup) {
        subscribedGroup_ = data_.groupName;
        markSub_.close();
        selectedSub_ = container_.listen(selectedProxyNameProvider(data_.groupName),
                                         followName(selectedName_, selected_), Fire::immediately);
    } else {
        selected_ = selectedName_ && *selectedName_ == data_.proxy.name;
    }
    if (isComputedSelected(data_.groupType)) {
        if (!markSub_.isActive()) {
            markSub_ = container_.listen(proxyNameProvider(data_.groupName), followName(markName_, marked_),
                                         Fire::immediately);
        } else {
            marked_ = markName_ && *markName_ == data_.proxy.name;
        }
    } else {
        markSub_.close();
        marked_ = false;
    }
    if (data_.cardType == ProxyCardType::expand && !describedByTypeAlone(data_.proxy)) {
        descSub_ = container_.listen(
            proxyDescProvider(data_.proxy),
            [this](const auto&, const std::string& text) {
                description_ = QString::fromStdString(text);
                update();
            },
            Fire::immediately);
    } else {
        descSub_.close();
        if (data_.cardType == ProxyCardType::expand) description_ = QString::fromStdString(data_.proxy.type);
        else description_.clear();
    }
    // A plain proxy is its own resolution, so its delay is the table's
    // entry under the card's test URL; a group member follows its selection.
    delayShared_ = sharedDelays_ && describedByTypeAlone(data_.proxy);
    if (delayShared_) {
        delaySub_.close();
        delay_ = sharedDelays_->delayOf(data_.proxy.name, data_.testUrl);
        updateSpinner();
        return;
    }
    binding_ = true;
    delaySub_ = container_.listen(
        delayProvider(DelayKey{data_.proxy.name, data_.testUrl}),
        [this](const auto&, const std::optional<std::int64_t>& value) {
            if (binding_) {
                // A new binding shows its value without a transition.
                delay_ = value;
                updateSpinner();
                return;
            }
            setDelay(value);
        },
        Fire::immediately);
    binding_ = false;
}

void ProxyCard::shareDelays(SharedDelays* delays) {
    if (sharedDelays_) disconnect(sharedDelays_, nullptr, this, nullptr);
    sharedDelays_ = delays;
    if (!delays) return;
    connect(delays, &SharedDelays::changed, this, [this] {
        if (delayShared_) setDelay(sharedDelays_->delayOf(data_.proxy.name, data_.testUrl));
    });
    if (describedByTypeAlone(data_.proxy)) subscribe();
}

SharedDelays::SharedDelays(StateContainer& container, QObject* parent) : QObject(parent), container_(container) {
    urlSub_ = container_.listen(
        select(appSettingProvider, [](const AppSettingProps& a) { return a.testUrl; }),
        [this](const auto& previous, const std::string& url) {
            settingsUrl_ = url;
            if (previous) emit changed();
        },
        Fire::immediately);
    tableSub_ = container_.listen(delayDataSourceProvider, [this](const auto&, const DelayMap&) { emit changed(); });
}

SharedDelays::~SharedDelays() = default;

std::optional<std::int64_t> SharedDelays::delayOf(const std::string& proxyName,
                                                  const std::optional<std::string>& testUrl) const {
    const std::string url = StringNullExt::takeFirstValid(testUrl, {settingsUrl_});
    // The table itself, not a copy of it.
    const DelayMap& table = container_.holder(delayDataSourceProvider).state();
    const auto measured = DelayDataSource::valueAt(table, DelayCellKey{url, proxyName});
    return container_.read(servicesProvider)->shownDelay(measured, proxyName, url);
}

void ProxyCard::setDelay(std::optional<std::int64_t> delay) {
    if (delay == delay_) return;
    const DelayLook before = delayLook();
    delay_ = delay;
    if (!(delayLook() == before)) {
        previousLook_ = before;
        fade_->setValue(0);
        fade_->forward();
    }
    updateSpinner();
    update();
}

void ProxyCard::updateSpinner() {
    const bool testing = delay_ && *delay_ == 0;
    if (testing && !spinner_) {
        spinner_ = new AnimationController(kStyle.spinnerTurn, this, clock_);
        connect(spinner_, &AnimationController::valueChanged, this, [this] { update(delayRect().toAlignedRect()); });
        spinner_->repeat();
    } else if (!testing && spinner_) {
        // Only cards that test keep a ticker on the clock.
        delete spinner_;
        spinner_ = nullptr;
    }
}

DelayLook ProxyCard::delayLook() const {
    return delayLookFor(delay_, currentTheme().colors.primary);
}

double ProxyCard::nameBoxHeight(Measure& measure) const {
    return (data_.cardType == ProxyCardType::min ? 1 : 2) * measure.bodyMediumHeight();
}

QRectF ProxyCard::delayRect() const {
    Measure& measure = proxyCardMeasure();
    const double left = kStyle.horizontalPadding;
    const double width = std::max(0.0, this->width() - 2 * kStyle.horizontalPadding);
    const double content = getItemHeight(data_.cardType, measure) - 20;
    const double top = (height() - content) / 2 + nameBoxHeight(measure) + kStyle.nameGap;
    const double label = measure.labelSmallHeight();
    const DelayLook look = delayLook();
    const bool square = look.show == DelayShow::bolt || look.show == DelayShow::testing;
    const QFont font = currentTheme().text.labelSmall.font(TextScale::current());
    const double textWidth = square ? label : std::min(width, QFontMetricsF(font).horizontalAdvance(look.text) + 2);
    if (data_.cardType == ProxyCardType::expand) {
        const double y = top + measure.bodySmallHeight() + kStyle.descGap;
        return {left, y, textWidth, label};
    }
    const double line = measure.bodySmallHeight();
    return {left + width - textWidth, top + (line - label) / 2, textWidth, label};
}

void ProxyCard::press() {
    changeProxyOfCard(container_, data_.groupName, data_.proxy.name, data_.groupType);
}

void ProxyCard::tapDelay() {
    if (!delayLook().tappable()) return;
    (void)proxyDelayTest(container_, data_.proxy, data_.testUrl);
}

void ProxyCard::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    const ColorScheme& scheme = theme.colors;
    Measure& measure = proxyCardMeasure();
    const double scale = TextScale::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The card.
    const CardLook look{CommonCardType::plain, selected_, false};
    const Interaction state{hovered_, false, pressed_ && !pressOnDelay_};
    std::optional<QColor> layer;
    if (state.layerOpacity() > 0) {
        layer = cardForeground(look, scheme);
        layer->setAlphaF(float(state.layerOpacity()));
    }
    paintCardShape(painter, size(), cardBackground(look, scheme), layer, cardBorder(look, state.interacting(), scheme));

    // The content column, centred.
    const double left = kStyle.horizontalPadding;
    const double width = std::max(0.0, this->width() - 2 * kStyle.horizontalPadding);
    const double content = getItemHeight(data_.cardType, measure) - 20;
    double y = (height() - content) / 2;
    const double nameHeight = nameBoxHeight(measure);
    const int nameLines = data_.cardType == ProxyCardType::min ? 1 : 2;
    painter.setPen(theme.colors.onSurface);
    drawLimitedText(painter, QRectF(left, y, width, nameHeight), QString::fromStdString(data_.proxy.name),
                    theme.text.bodyMedium.font(scale), measure.bodyMediumHeight(), nameLines, true);
    y += nameHeight + kStyle.nameGap;

    const QColor light = ColorExtension::opacity80(theme.colors.onSurface);
    const DelayLook delay = delayLook();
    const QRectF delayBox = delayRect();
    const double smallLine = measure.bodySmallHeight();
    painter.setPen(light);
    if (data_.cardType == ProxyCardType::expand) {
        drawLimitedText(painter, QRectF(left, y, width, smallLine), description_, theme.text.bodySmall.font(scale),
                        smallLine, 1, true);
    } else {
        const double typeWidth = std::max(0.0, delayBox.left() - left - 4);
        drawLimitedText(painter, QRectF(left, y, typeWidth, smallLine), QString::fromStdString(data_.proxy.type),
                        theme.text.bodySmall.font(scale), smallLine, 1, true);
    }

    // The delay line, switching with a fade through.
    const double t = fade_->value();
    const auto drawLook = [&](const DelayLook& shown, double opacity) {
        if (opacity <= 0) return;
        painter.save();
        painter.setOpacity(opacity);
        const QFont font = theme.text.labelSmall.font(scale);
        const double side = measure.labelSmallHeight();
        QRectF square = delayBox;
        square.setWidth(side);
        if (data_.cardType != ProxyCardType::expand) square.moveRight(delayBox.right());
        switch (shown.show) {
            case DelayShow::bolt: paintDelayBolt(painter, square, shown.color); break;
            case DelayShow::testing: {
                const double stroke = kStyle.spinnerStroke;
                const QRectF ring = square.adjusted(stroke, stroke, -stroke, -stroke);
                painter.setPen(QPen(shown.color, stroke, Qt::SolidLine, Qt::RoundCap));
                const double turn = spinner_ ? spinner_->value() : 0;
                painter.drawArc(ring, int(-turn * 360 * 16), int(270 * 16));
                break;
            }
            case DelayShow::timeout:
            case DelayShow::value:
                painter.setPen(shown.color);
                drawLimitedText(painter, delayBox, shown.text, font, side, 1, true);
                break;
        }
        painter.restore();
    };
    if (previousLook_ && t < 1) {
        drawLook(*previousLook_, std::max(0.0, 1 - t / 0.35));
        drawLook(delay, t < 0.35 ? 0 : (t - 0.35) / 0.65);
    } else {
        drawLook(delay, 1);
    }

    // The user's fixed choice in an automatic group.
    if (marked_) {
        const double side = kStyle.markSize;
        const QRectF circle(this->width() - kStyle.markInset - side, kStyle.markInset, side, side);
        const QColor fill = scheme.secondaryContainer.isValid() ? scheme.secondaryContainer : scheme.secondary;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        MaterialIcons::paint(painter, circle.adjusted(3, 3, -3, -3), IconNames::check, scheme.onSecondaryContainer);
    }
}

void ProxyCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    pressOnDelay_ = delayLook().tappable() && delayRect().adjusted(-4, -4, 4, 4).contains(event->position());
    update();
}

void ProxyCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    const bool onDelay = pressOnDelay_;
    pressed_ = false;
    pressOnDelay_ = false;
    update();
    if (!inside) return;
    if (onDelay) tapDelay();
    else press();
}

void ProxyCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ProxyCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ProxyCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

}  // namespace tessarin
