/*
 * Builds a scrolling page with one row per entry of a fixed table and keeps the two text lines of
 * each row current. The address line follows the container: updateUrl writes the patch config, and
 * the watch registered in the row's constructor brings the result back through showUrl. The file
 * line has no watch; refreshFile reads the disk at construction and again after a sync. Chip, sync
 * and dialog callbacks hold a QPointer to their row, since the row may be deleted before they run.
 */
#include "views/resources/resources_view.h"

#include "common/app_path.h"
#include "common/text_scale.h"
#include "common/text_ops.h"
#include "core/core_operations.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/list_item.h"
#include "pages/scaffold.h"
#include "providers/actions/async_chain.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/app_bar.h"
#include "widgets/chip.h"
#include "widgets/input_dialog.h"
#include "widgets/loading.h"
#include "widgets/scroll.h"
#include "widgets/theme.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <stdexcept>

namespace tessarin {
namespace {

constexpr int kGeoIndicator = 30;
constexpr int kGeoIndicatorInset = 2;
constexpr int kGeoControlsSpacing = 12;
constexpr int kGeoControlsRunSpacing = 6;

// Reads the theme and text scale once, at the call. The label is returned without a parent; the
// layout it is added to gives it one.
QLabel* geoBodyLabel(double opacity) {
    const Theme& theme = currentTheme();
    auto* label = new QLabel;
    label->setFont(theme.text.bodyMedium.font(TextScale::current()));
    QColor color = theme.colors.onSurface;
    color.setAlphaF(opacity);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Goes through the JSON form so that a key from the item table can pick the address. A missing or
// non-string entry gives nullopt, while an empty string still counts as an address; showUrl hides
// the details only for nullopt.
std::optional<std::string> geoUrlOf(const PatchClashConfig& config, const char* key) {
    const Json map = config.geoXUrl.toJson();
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// Built on the first call and kept for the run. The order here is the order of the rows on the
// page, and the members point to string literals, so copies of an item stay valid.
const std::vector<GeoItem>& geoItems() {
    static const std::vector<GeoItem> items{
        {"GEOIP", "geoip", "GEOIP.dat"},
        {"GEOSITE", "geosite", "GEOSITE.dat"},
        {"MMDB", "mmdb", "GEOIP.metadb"},
        {"ASN", "asn", "ASN.mmdb"},
    };
    return items;
}

GeoDataListItem::GeoDataListItem(StateContainer& container, GeoItem item, QWidget* parent)
    : QWidget(parent), container_(container), item_(item) {
    const AppLocalizations& t = currentAppLocalizations();
    details_ = new QWidget;
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    file_ = geoBodyLabel(1.0);
    // Fixed at one line of text, so the row keeps its height when refreshFile clears the label for
    // a missing file.
    file_->setFixedHeight(QFontMetrics(file_->font()).height());
    url_ = geoBodyLabel(0.8);
    url_->setWordWrap(true);
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(file_);
    column->addSpacing(4);
    column->addWidget(url_);
    column->addSpacing(12);

    auto* controls = new QWidget;
    auto* wrap = new WrapLayout(kGeoControlsSpacing, kGeoControlsRunSpacing, controls);
    QPointer<GeoDataListItem> self(this);
    wrap->addWidget(new CommonChip(t.edit(), [self] {
        if (self) (void)self->updateUrl();
    }, ChipType::action, QStringLiteral("edit")));
    auto* syncHost = new QWidget;
    syncStack_ = new QStackedLayout(syncHost);
    sync_ = new CommonChip(t.sync(), [self] {
        if (self) (void)self->handleUpdateGeoDataItem();
    }, ChipType::action, QStringLiteral("sync"));
    auto* spinnerHost = new QWidget;
    spinnerHost->setFixedSize(kGeoIndicator, kGeoIndicator);
    auto* spinner = new CommonCircleLoading(spinnerHost);
    // The spinner is inset by 2 on each side of its 30 by 30 host, which leaves 26 by 26.
    spinner->setGeometry(kGeoIndicatorInset, kGeoIndicatorInset, kGeoIndicator - 2 * kGeoIndicatorInset,
                         kGeoIndicator - 2 * kGeoIndicatorInset);
    indicator_ = spinnerHost;
    // setUpdating switches by index: the chip must be added first (0) and the spinner second (1).
    syncStack_->addWidget(sync_);
    syncStack_->addWidget(spinnerHost);
    // Takes the larger width and the larger height of the two stacked widgets, so the edit chip
    // and the row do not shift when the spinner replaces the chip.
    syncHost->setFixedSize(sync_->sizeHint().expandedTo(spinnerHost->size()));
    wrap->addWidget(syncHost);
    column->addWidget(controls);

    ListItemOptions options;
    options.subtitle = details_;
    options.padding = QMarginsF(16, 4, 16, 4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ListItem(QString::fromLatin1(item_.label), std::move(options)));

    // The selector captures a copy of the key pointer and not the row. The watch comes after the
    // labels are built because showUrl uses details_ and url_.
    const char* key = item_.key;
    container_.watch(this, select(patchClashConfigProvider, [key](const PatchClashConfig& c) { return geoUrlOf(c, key); }),
                     [this](const std::optional<std::string>& url) { showUrl(url); });
    refreshFile();
}

// Without an address the whole details block is hidden, and with it the file line and both chips,
// so such a row can be neither edited nor synced from the page. currentUrl_ is what the next
// dialog opens with.
void GeoDataListItem::showUrl(const std::optional<std::string>& url) {
    currentUrl_ = url;
    details_->setVisible(url.has_value());
    url_->setText(QString::fromStdString(url.value_or(std::string())));
}

// Sets fileInfo_ and the label together, so fileInfo() agrees with the text shown. A directory of
// the same name counts as missing.
void GeoDataListItem::refreshFile() {
    const QFileInfo info(AppPath::join(appPath().homeDirPath(), QString::fromLatin1(item_.fileName)));
    // A missing file leaves the line empty.
    if (info.exists() && info.isFile()) {
        fileInfo_ = FileInfo{info.size(), DateTime::fromMillisecondsSinceEpoch(info.lastModified().toMSecsSinceEpoch())};
        file_->setText(QString::fromStdString(FileInfoExt::getDesc(*fileInfo_)));
    } else {
        fileInfo_.reset();
        file_->clear();
    }
}

void GeoDataListItem::setUpdating(bool updating) {
    updating_ = updating;
    syncStack_->setCurrentIndex(updating ? 1 : 0);
}

// Core pointer and parameters are taken before the run starts, so the job itself never reaches
// back into the row. Only the start, end and refresh steps do, each after checking the QPointer.
QFuture<void> GeoDataListItem::handleUpdateGeoDataItem() {
    CoreOperations* core = container_.read(servicesProvider)->core;
    const UpdateGeoDataParams params{item_.label, item_.fileName};
    QPointer<GeoDataListItem> self(this);
    SafeRunOptions options;
    options.silence = false;
    options.onStart = [self] {
        if (self) self->setUpdating(true);
    };
    // The indicator ends with this row's own call, failed or not.
    options.onEnd = [self] {
        if (self) self->setUpdating(false);
    };
    return globalState()
        .safeRun<void>(
            [core, params]() -> QFuture<void> {
                // Thrown inside the job, so a missing core takes the same error path as a failed
                // download.
                if (!core) throw std::runtime_error("core did not answer");
                // The core answers with an error text, empty on success. Throwing turns a
                // non-empty text into a failed future.
                return core->updateGeoData(params).then([](const std::string& error) {
                    if (!error.empty()) throw std::runtime_error(error);
                });
            },
            std::move(options))
        .then(globalState().context(), [self] {
            if (self) self->refreshFile();
        });
}

QFuture<void> GeoDataListItem::updateUrl() {
    // The address at opening is kept for the comparison below, which leaves the config untouched
    // when the text comes back unchanged.
    const std::optional<std::string> current = currentUrl_;
    InputDialogOptions options;
    options.title = QString::fromLatin1(item_.label);
    options.value = QString::fromStdString(current.value_or(std::string()));
    // The reset value is the address in a default-constructed config, not the one stored now. A
    // key without a default gets no reset value.
    if (auto fallback = geoUrlOf(PatchClashConfig{}, item_.key)) options.resetValue = QString::fromStdString(*fallback);
    options.offerCancel = false;
    QPointer<GeoDataListItem> self(this);
    const GeoItem item = item_;
    return showCommonDialog<QString>(this, new InputDialog(std::move(options)))
        .then(globalState().context(), [self, current, item](const std::optional<QString>& result) {
            // With no earlier address the comparison is with nullopt and never matches, so even an
            // empty entry goes on to the URL check.
            if (!result || !self || result->toStdString() == current) return;
            const std::string url = result->toStdString();
            if (!StringExtension::isUrl(url)) {
                (void)globalState().showMessage("Invalid url", item.label);
                return;
            }
            // Starts from the config handed to the update and replaces one key, so the other
            // addresses keep the values that config holds. The label changes through the watch,
            // not here.
            self->container_.holder(patchClashConfigProvider).update([&](const PatchClashConfig& config) {
                Json map = config.geoXUrl.toJson();
                map[item.key] = url;
                PatchClashConfig next = config;
                next.geoXUrl = GeoXUrl::fromJson(map);
                return next;
            });
        });
}

ResourcesView::ResourcesView(StateContainer& container, QWidget* parent) : QWidget(parent) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const GeoItem& item : geoItems()) {
        // Adding a row to the layout makes it a child of the list, which then owns it; rows_ only
        // holds plain pointers in table order.
        rows_.push_back(new GeoDataListItem(container, item));
        column->addWidget(rows_.back());
    }
    // Takes up spare height, so a few rows stay at the top of a tall window.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns background filling on for the widget it receives.
    list->setAutoFillBackground(false);
    ScrollBehavior::apply(scroll, Qt::Vertical);
    ScaffoldOptions options;
    options.title = currentAppLocalizations().resources();
    scaffold_ = new CommonScaffold(scroll, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
}

}  // namespace tessarin
