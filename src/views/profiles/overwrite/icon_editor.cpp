/*
 * Edits an icon address in a text field, with an animated preview beside it and a list of recorded
 * addresses below. Typing passes through a debouncer; then the records are queried anew and the
 * preview's download is restarted. Answers arrive later, so record queries are numbered and
 * callbacks that may outlive the page hold guarded pointers. Going back pops the field's text,
 * pressing a record pops its address.
 */
#include "views/profiles/overwrite/icon_editor.h"

#include "common/animation_controller.h"
#include "common/curves.h"
#include "common/image_cache.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "common/timing.h"
#include "database/database.h"
#include "l10n/l10n.h"
#include "providers/app_services.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/card.h"
#include "widgets/icon.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/text.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

constexpr std::chrono::milliseconds kPreviewMotion{600};
// Splits the preview's run: of 600 ms, the first 360 make room for it, the last 240 fade and scale
// it in.
constexpr double kLayoutEnd = 0.6;
constexpr int kFieldExtra = 28;
constexpr int kPreviewGap = 12;
constexpr int kPreviewInset = 8;
constexpr double kCardRadius = 20;
constexpr int kSide = 16;
constexpr int kTopGap = 16;
constexpr int kBottomGap = 20;
constexpr int kRecordIcon = 28;
constexpr double kRecordPadding = 12;
constexpr double kBottomSheetHeight = 0.5;
// All searches use this one key, so that a newer keystroke can supersede the call still waiting.
const std::string kSearchKey = "_IconEditDialogState_search";

// Only these are fetched; anything else never leaves the machine.
bool isFetchable(const QString& text) {
    // Strict parsing refuses malformed text instead of repairing it. A host is needed as well:
    // "http:a.png" has the right scheme but none, so it is refused.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

int fieldHeight() {
    Measure measure(currentTheme().text, TextScale::current());
    // Rounded up so that a fractional line height is not cut: 23.4 gives 24 + 28 = 52. The
    // preview's side and the card share this height.
    return static_cast<int>(std::ceil(measure.bodyLargeHeight())) + kFieldExtra;
}

// The record's icon, fetched only once its row is painted (in view).
class LazyTargetIcon final : public QWidget {
public:
    explicit LazyTargetIcon(QString url) : url_(std::move(url)) { setFixedSize(kRecordIcon, kRecordIcon); }
    [[nodiscard]] CommonTargetIcon* icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (icon_ || pending_) return;
        // Set before the call is queued, so that further paints in the meantime do not queue a
        // second icon.
        pending_ = true;
        // The child is created after painting rather than inside it. If the row is deleted first,
        // the queued call goes with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                icon_ = new CommonTargetIcon(url_, this);
                icon_->setGeometry(rect());
                // A child added to a visible parent stays hidden until it is shown.
                icon_->show();
            },
            Qt::QueuedConnection);
    }

private:
    QString url_;
    CommonTargetIcon* icon_ = nullptr;
    bool pending_ = false;
};

}  // namespace

// --- IconPreview ------------------------------------------------------------------------

IconPreview::IconPreview(int side, AnimationController* controller, QWidget* parent)
    : QWidget(parent), side_(side), controller_(controller) {
    // Fixed, so the layout gives the preview exactly its size hint, which is how the animated
    // width takes effect.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(controller_, &AnimationController::valueChanged, this, [this] {
        // The width depends on the controller's value, so the layout must read the hint again on
        // each step.
        updateGeometry();
        update();
    });
    connect(controller_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
        // Hidden once the reverse run is over: the picture goes with it.
        if (status == AnimationStatus::dismissed) {
            // With no file and no failure left, paintEvent() draws nothing. Until this point the
            // old picture stays, so that it can fade out.
            file_.reset();
            failed_ = false;
            picture_ = QPixmap();
            update();
        }
    });
}

double IconPreview::layoutValue() const {
    // At a controller value of 0.3 this is halfway through its interval; from 0.6 on the full
    // width is reached.
    return Curves::easeInOut.interval(controller_->value(), 0.0, kLayoutEnd);
}

double IconPreview::opacityValue() const {
    // The curve overshoots 1 on its way, which an opacity must not, hence the clamp.
    return std::clamp(Curves::easeOutBack.interval(controller_->value(), kLayoutEnd, 1.0), 0.0, 1.0);
}

double IconPreview::scaleValue() const {
    // Left unclamped, so the overshoot shows as a brief growth beyond full size.
    return Curves::easeOutBack.interval(controller_->value(), kLayoutEnd, 1.0);
}

QSize IconPreview::sizeHint() const {
    const double l = layoutValue();
    // The gap to the card shrinks with the picture, so a hidden preview takes no width. With a
    // side of 52, half way gives (52 + 12) * 0.5 = 32. The height stays constant.
    return {static_cast<int>(std::lround((side_ + kPreviewGap) * l)), side_};
}

void IconPreview::setValue(std::optional<QString> file, bool isSvg) {
    if (!file) {
        // Only starts the reverse run; the picture is dropped when that ends.
        controller_->reverse();
        return;
    }
    show(std::move(file), isSvg, false);
}

void IconPreview::setFailed() {
    // No image is loaded for a failure; the flag alone makes paintEvent() draw the broken-image
    // glyph.
    show(QString(), false, true);
}

void IconPreview::show(std::optional<QString> file, bool isSvg, bool failed) {
    file_ = std::move(file);
    isSvg_ = isSvg;
    failed_ = failed;
    picture_ = QPixmap();
    // The inset counts on both sides: 52 leaves 36. A side of 16 or less leaves no room, and no
    // image is loaded.
    const int inner = side_ - 2 * kPreviewInset;
    if (!failed_ && file_ && inner > 0) {
        CommonImage image(*file_, isSvg_);
        // A file that arrived but cannot be shown as an image ends in the same state as a failed
        // download.
        if (image.failed()) {
            failed_ = true;
        } else {
            image.resize(inner, inner);
            // Rendered once into a pixmap, so the animation's repaints need not decode the file
            // again.
            picture_ = image.grab();
        }
    }
    update();
    controller_->forward();
}

void IconPreview::paintEvent(QPaintEvent*) {
    if (!file_ && !failed_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Grows from half size to full; an overshoot of 1.1 gives 1.05.
    const double scale = 0.5 + 0.5 * scaleValue();
    p.setOpacity(opacityValue());
    // Aligned left, grown about its centre.
    const QRectF square(0, 0, side_, side_);
    // Moving the centre to the origin and back keeps it in place while scaling: with a side of 52,
    // the point (26, 26) does not move.
    p.translate(square.center());
    p.scale(scale, scale);
    p.translate(-square.center());
    const auto& colors = currentTheme().colors;
    QPainterPath card;
    card.addRoundedRect(square, kCardRadius, kCardRadius);
    p.fillPath(card, colors.surfaceContainerHighest);
    const QRectF inner = square.adjusted(kPreviewInset, kPreviewInset, -kPreviewInset, -kPreviewInset);
    // A null picture, as when there was no room to load one, also shows the glyph instead of an
    // empty card.
    if (failed_ || picture_.isNull()) {
        MaterialIcons::paint(p, inner, QStringLiteral("broken_image"), colors.error);
        return;
    }
    p.drawPixmap(inner.toRect(), picture_);
}

// --- IconEditView -----------------------------------------------------------------------

IconEditView::IconEditView(NestedSheet& sheet, std::optional<std::string> icon, QWidget* parent)
    : QWidget(parent), sheet_(sheet) {
    const auto& l = currentAppLocalizations();
    const auto& colors = currentTheme().colors;
    const int h = fieldHeight();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, kTopGap, 0, kBottomGap);
    column->setSpacing(0);

    auto* input = new QWidget;
    input->setFixedHeight(h);
    auto* inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(kSide, 0, kSide, 0);
    inputRow->setSpacing(0);
    preview_ = new IconPreview(h, new AnimationController(kPreviewMotion, this, &sheet_.navigator()->clock()));
    inputRow->addWidget(preview_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The first text is set before textChanged is connected, so it does not start a debounced
    // search.
    field_ = new QLineEdit(icon ? QString::fromStdString(*icon) : QString());
    NoInputBorder::apply(*field_);
    field_->setPlaceholderText(l.iconUrl());
    field_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    field_->setFont(currentTheme().text.bodyLarge.font(TextScale::current()));
    QPalette palette = field_->palette();
    // The field's own background is transparent so that the card around it shows.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, colors.onSurfaceVariant);
    field_->setPalette(palette);
    CommonCardOptions cardOptions;
    cardOptions.type = CommonCardType::filled;
    cardOptions.radius = kCardRadius;
    cardOptions.padding = QMarginsF(kSide, 0, kSide, 0);
    auto* card = new CommonCard(field_, cardOptions);
    card->setFixedHeight(h);
    inputRow->addWidget(card, 1);
    column->addWidget(input);
    connect(field_, &QLineEdit::textChanged, this, [this] { handleInputChange(); });

    auto* history = new QWidget;
    historyHost_ = new QVBoxLayout(history);
    historyHost_->setContentsMargins(0, 0, 0, 0);
    // The history takes the height that the input row leaves.
    column->addWidget(history, 1);

    AdaptiveSheetScaffold::Options options;
    options.title = l.icon();
    options.backAction = [this] { handleBack(); };
    scaffold_ = new AdaptiveSheetScaffold(body, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    showRecords({});
    // The first search and preview start at once, without the debouncer's delay. The field,
    // preview and history host must exist by now.
    handleInputRealChange();
}

IconEditView::~IconEditView() {
    // A download still under way has no page left to show it.
    if (stream_) stream_->cancel();
}

QSize IconEditView::sizeHint() const {
    // Only a bottom sheet needs a height of its own: half the window plus the sheet's bar and
    // handle. A window 800 high gives 400 plus those parts.
    if (sheet_.type() != SheetType::bottomSheet) return QWidget::sizeHint();
    const int viewHeight = window() ? window()->height() : 0;
    return {QWidget::sizeHint().width(), AdaptiveSheetScaffold::bottomSheetBarHeight + AdaptiveSheetScaffold::handleTop +
                                              AdaptiveSheetScaffold::handleSize.height() +
                                              static_cast<int>(std::lround(viewHeight * kBottomSheetHeight))};
}

std::vector<QWidget*> IconEditView::recordRows() const {
    return rows_;
}

void IconEditView::handleInputChange() {
    QPointer<IconEditView> self(this);
    // The debouncer comes from the services, not from this page, so a waiting call may outlive the
    // page; the callback therefore holds a guarded pointer.
    sheet_.scope().read(servicesProvider)->debouncerOrGlobal().call(kSearchKey, [self] {
        // A search still due when the page has gone does nothing.
        if (self) self->handleInputRealChange();
    });
}

void IconEditView::handleInputRealChange() {
    updateIconRecords();
    loadPreview();
}

void IconEditView::updateIconRecords() {
    // Cleared at once, so records found for the previous text do not stand beside the new one
    // while the query runs.
    showRecords({});
    // If "a" was search 5 and "ab" is 6, a late answer to 5 no longer matches query_ and is
    // dropped.
    const std::uint64_t query = ++query_;
    // The page may be gone when the answer comes: it is looked up then.
    QPointer<IconEditView> self(this);
    // The continuation runs on the application object's thread, where widgets may be touched. That
    // object outlives the page, so the page has to be checked separately.
    database().iconRecordsDao().query(field_->text().toStdString()).then(QCoreApplication::instance(),
        [self, query](std::vector<IconRecord> found) {
            // Only the latest search is shown.
            if (self && query == self->query_) self->showRecords(std::move(found));
        });
}

void IconEditView::loadPreview() {
    if (stream_) stream_->cancel();
    stream_ = nullptr;
    // The old preview is sent away before the text is checked, so text that cannot be fetched ends
    // with no preview rather than the failure glyph.
    preview_->setValue(std::nullopt);
    const QString text = field_->text();
    auto* cache = iconServices().cache;
    if (text.isEmpty() || !cache || !isFetchable(text)) return;
    FileStream* stream = cache->getFileStreamV2(text);
    stream_ = stream;
    const bool isSvg = text.endsWith(QStringLiteral(".svg"));
    // Shared by both handlers, since they run after this function has returned.
    auto shown = std::make_shared<bool>(false);
    connect(stream, &FileStream::file, this, [this, isSvg, shown](const CachedFile& file) {
        *shown = true;
        // Should the stream deliver several files, each replaces the one before; once one has
        // come, the end of the stream leaves it in place.
        preview_->setValue(file.path, isSvg);
    });
    connect(stream, &FileStream::done, this, [this, shown] {
        // Nothing came (a refused, failed or oversized download).
        if (!*shown) preview_->setFailed();
    });
}

void IconEditView::showRecords(std::vector<IconRecord> records) {
    const auto& l = currentAppLocalizations();
    records_ = std::move(records);
    // The row pointers are dropped before the widgets they point to are deleted.
    rows_.clear();
    // This also deletes the status widget when it is the one shown, since empty_ and history_ are
    // then the same object; both pointers are reset.
    delete history_;
    history_ = nullptr;
    empty_ = nullptr;
    if (records_.empty()) {
        empty_ = new NullStatus(l.noRecords(), dataEmptyIllustration());
        history_ = empty_;
        historyHost_->addWidget(history_);
        return;
    }
    history_ = new QWidget;
    auto* column = new QVBoxLayout(history_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new InfoHeader(Info{l.iconRecords(), {}}, {}, QMarginsF(kSide, 0, kSide, 0)));
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(kSide, 0, kSide, 0);
    listColumn->setSpacing(0);
    TextStyle style = currentTheme().text.bodyLarge;
    style.color = currentTheme().colors.onSurface;
    const int count = static_cast<int>(records_.size());
    for (int i = 0; i < count; ++i) {
        const std::string url = records_[static_cast<std::size_t>(i)].url;
        DecorationListItemOptions options;
        options.leading = new LazyTargetIcon(QString::fromStdString(url));
        options.minVerticalPadding = kRecordPadding;
        // The page pointer is held plainly because the row is the page's descendant and goes with
        // it.
        options.onPressed = [this, url] { pick(url); };
        auto* row = new DecorationListItem(new TooltipText(QString::fromStdString(url), style, 1), std::move(options));
        auto* host = new QWidget;
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        hostLayout->addWidget(row);
        // The position is set on the wrapper, not on the row. Two records give start and end; a
        // lone one is both.
        ItemPositionProvider::place(host, count == 1         ? ItemPosition::startAndEnd
                                          : i == 0           ? ItemPosition::start
                                          : i == count - 1   ? ItemPosition::end
                                                             : ItemPosition::middle);
        listColumn->addWidget(host);
        rows_.push_back(row);
    }
    listColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    // Only the list scrolls; the header above it stays in view.
    column->addWidget(scroll, 1);
    historyHost_->addWidget(history_);
}

void IconEditView::handleBack() {
    // The text goes back as typed, without a check. A cleared field returns an empty string, not a
    // missing value.
    leave(field_->text());
}

void IconEditView::pick(const std::string& url) {
    const QString text = QString::fromStdString(url);
    // Without the blocker, setting the text would schedule another search for a page that is about
    // to close.
    const QSignalBlocker quiet(field_);
    field_->setText(text);
    leave(text);
}

void IconEditView::leave(const QString& text) {
    // Without a navigator around the page, nothing happens.
    if (auto* navigator = Navigator::of(this)) navigator->pop(QVariant(text));
}

}  // namespace tessarin
