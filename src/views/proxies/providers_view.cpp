/*
 * Lists the external providers in a sheet, by type, and updates them one by one, all together or
 * from a picked file. ProvidersView watches the held list and rebuilds its cards on each change,
 * so a ProviderItem can be deleted while work it started is still running. The handlers therefore
 * copy the provider and hold the container by QPointer. The core's answers are strings in which
 * empty means success; other text is thrown as an error or collected for one dialog. Each way of
 * updating ends by asking for a debounced refresh of the groups.
 */
#include "views/proxies/providers_view.h"

#include "common/animation_controller.h"
#include "core/utf8_check.h"
#include "l10n/l10n.h"
#include "models/date_ext.h"
#include "pages/list_item.h"
#include "pages/sheet.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/proxies_action.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "widgets/chip.h"
#include "widgets/list_rows.h"
#include "widgets/side_sheet.h"
#include "widgets/subscription_info_view.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace tessarin {
namespace {

// A small turning ring in the primary colour (the sync chip's place while
// its provider updates).
class ProviderSyncRing final : public QWidget {
public:
    // Turns once every 1000 ms, and each step of the animation asks for a repaint.
    explicit ProviderSyncRing(QWidget* parent = nullptr)
        : QWidget(parent), turn_(new AnimationController(std::chrono::milliseconds(1000), this)) {
        setFixedSize(30, 30);
        // Picks the update() without arguments among QWidget's overloads; the animation value is
        // read later, in paintEvent.
        connect(turn_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
        turn_->repeat();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(currentTheme().colors.primary, 3, Qt::SolidLine, Qt::RoundCap));
        // The inset leaves an 18 by 18 square in the 30 by 30 widget, with room for the half of
        // the 3 wide pen that falls outside the arc's line.
        const QRectF ring = QRectF(rect()).adjusted(6, 6, -6, -6);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock, so the
        // minus sign makes the ring turn clockwise. At a value of 0.25 the start is -1440, or -90
        // degrees; the span of 270 degrees leaves a quarter open.
        painter.drawArc(ring, int(-turn_->value() * 360 * 16), 270 * 16);
    }

private:
    AnimationController* turn_;
};

QFuture<void> providerDone() {
    return QtFuture::makeReadyFuture();
}

// The core's fresh record of the provider replaces the held one.
QFuture<void> refreshProviderRecord(QPointer<StateContainer> container, CoreOperations* core, const std::string& name) {
    // `core` must not be null. A failed fetch is not caught here, so it fails the run that asked
    // for the refresh.
    return guardedStart([&] { return core->getExternalProvider(name); })
        .then(globalState().context(), [container](std::optional<ExternalProvider> fresh) {
            if (container) container->holder(providersProvider).setProvider(fresh);
        });
}

}  // namespace

// Builds the card from a copy of the record. The card never changes its own texts; a new record
// appears through a new card made by ProvidersView::rebuild.
ProviderItem::ProviderItem(StateContainer& container, ExternalProvider provider, QWidget* parent)
    : QWidget(parent), container_(container), provider_(std::move(provider)) {
    const AppLocalizations texts;
    const Theme& theme = currentTheme();
    auto* subtitle = new QWidget;
    auto* column = new QVBoxLayout(subtitle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(4);
    // A time no later than a default DateTime means there is none to show. The entry count is part
    // of the same line, so it is left out as well.
    if (provider_.updateAt > DateTime()) {
        timeLine_ = QString::fromStdString(DateTimeExtension::getLastUpdateTimeDesc(provider_.updateAt));
        if (provider_.count != 0)
            timeLine_ += QStringLiteral("  ·  ") + QString::number(provider_.count) + texts.entries();
        column->addWidget(new TooltipText(timeLine_, theme.onSurface(theme.text.bodyMedium), 1));
    }
    column->addSpacing(4);
    if (provider_.subscriptionInfo) column->addWidget(new SubscriptionInfoView(provider_.subscriptionInfo));
    column->addSpacing(8);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(12);
    QPointer<ProviderItem> self(this);
    upload_ = new CommonChip(texts.upload(), [self] {
        if (self) (void)self->handleSideLoadProvider();
    }, ChipType::action, QStringLiteral("upload"));
    chips->addWidget(upload_);
    // Only HTTP providers get the sync chip and the ring. The two share one place: the watch shows
    // the ring while the provider updates and the chip otherwise.
    if (provider_.vehicleType == "HTTP") {
        sync_ = new CommonChip(texts.sync(), [self] {
            if (self) (void)self->handleUpdateProvider();
        }, ChipType::action, QStringLiteral("sync"));
        spinner_ = new ProviderSyncRing;
        chips->addWidget(sync_);
        chips->addWidget(spinner_);
        container_.watch(this, isUpdatingProvider(provider_.updatingKey()), [this](bool updating) {
            sync_->setVisible(!updating);
            spinner_->setVisible(updating);
        });
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addSpacing(4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListItemOptions options;
    options.subtitle = subtitle;
    layout->addWidget(new ListItem(QString::fromStdString(provider_.name), std::move(options)));
}

// Updates this provider through safeRun with silence off. Other vehicle types return a finished
// future, without even the refresh of the groups.
QFuture<void> ProviderItem::handleUpdateProvider() {
    if (provider_.vehicleType != "HTTP") return providerDone();
    // The container pointer and the provider are copied so the task does not need this card, which
    // a change of the provider list deletes.
    QPointer<StateContainer> container(&container_);
    const ExternalProvider provider = provider_;
    GlobalState::RunOptions options;
    options.silence = false;
    options.onEnd = [container] {
        if (container) container->holder(proxiesActionProvider).updateGroupsDebounce();
    };
    return globalState().safeRun<void>(
        [container, provider]() -> QFuture<void> {
            if (!container) return providerDone();
            return container->holder(proxiesActionProvider)
                .updateProvider(provider)
                .then(globalState().context(), [](const std::string& message) {
                    // Turns the answer's text into a failure, as safeRun would otherwise take the
                    // run for a success.
                    if (!message.empty()) throw std::runtime_error(message);
                });
        },
        std::move(options));
}

// Replaces the provider's content with a file the user picks: pick, check the text, hand it to the
// core, then fetch the core's new record. Each step starts only after the one before it succeeded,
// and a throw at any step fails the whole run.
QFuture<void> ProviderItem::handleSideLoadProvider() {
    QPointer<StateContainer> container(&container_);
    const ExternalProvider provider = provider_;
    GlobalState::RunOptions options;
    options.onEnd = [container] {
        if (container) container->holder(proxiesActionProvider).updateGroupsDebounce();
    };
    return globalState().safeRun<void>(
        [container, provider]() -> QFuture<void> {
            if (!container) return providerDone();
            const auto services = container->read(servicesProvider);
            // Both services are taken before the picker opens, not after a file has been chosen.
            FilePicker& picker = AppServices::need(services->picker, "file picker");
            CoreOperations* core = &AppServices::need(services->core, "core");
            return picker.pickerFile(true).then(
                globalState().context(), [container, core, provider](std::optional<PickedFile> picked) -> QFuture<void> {
                    // A cancelled pick, a file without bytes and a provider without a path all end
                    // the run quietly, without an error.
                    if (!picked || !picked->bytes || !provider.path) return providerDone();
                    // Refers into `picked`, which lives only for this callback; the core call
                    // below gets its own copy of the text.
                    const QByteArray& bytes = *picked->bytes;
                    const Utf8Check check = checkUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                    // Nothing reaches the core, or any file, unless the text is UTF-8.
                    if (!check.valid)
                        throw std::runtime_error("The file is not UTF-8 text (" + check.error + " at byte " +
                                                 std::to_string(check.errorOffset) + ")");
                    // Each callback returns a future, so each level needs an unwrap. Together they
                    // make the run last until the refreshed record is stored, and not just until
                    // the file is picked.
                    return core->sideLoadExternalProvider(bytes.toStdString(), provider.name)
                        .then(globalState().context(), [container, core, provider](const std::string& answer) {
                            if (!answer.empty()) throw std::runtime_error(answer);
                            return refreshProviderRecord(container, core, provider.name);
                        })
                        .unwrap();
                })
                .unwrap();
        },
        std::move(options));
}

// Sets up the sheet with an empty list and leaves the filling to the watch, which is attached last
// because rebuild needs list_ and its layout.
ProvidersView::ProvidersView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const AppLocalizations texts;
    list_ = new QWidget;
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(list_);
    // Installed on list_ by its constructor; rebuild relies on this layout being a QVBoxLayout
    // when it casts.
    new QVBoxLayout(list_);
    QPointer<ProvidersView> self(this);
    AdaptiveSheetScaffold::Options options{texts.providers(), false, {}, {}};
    options.actions.push_back(IconButtonData{"sync", Callback<void()>([self] {
                                                 if (self) (void)self->updateProviders();
                                             })});
    auto* scaffold = new AdaptiveSheetScaffold(area, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    container_.watch(this, providersProvider, [this](const std::vector<ExternalProvider>& providers) { rebuild(providers); });
}

// Asks for the side sheet's default maximum width whatever the content needs; only the height
// follows the layout.
QSize ProvidersView::sizeHint() const {
    return {SideSheetMotion::defaultMaxWidth, QWidget::sizeHint().height()};
}

// Throws away all rows and builds them anew, so no pointer to a card may be kept across a change
// of the list.
void ProvidersView::rebuild(const std::vector<ExternalProvider>& providers) {
    const AppLocalizations texts;
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // The closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers went stale with the deletes above.
    items_.clear();
    titles_.clear();
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    bool first = true;
    // Fixes the order of the sections, proxies before rules. A provider of another type gets no
    // row.
    for (const auto& [type, title] : {std::pair<std::string, QString>{"Proxy", texts.proxyProviders()},
                                      std::pair<std::string, QString>{"Rule", texts.ruleProviders()}}) {
        std::vector<QWidget*> rows;
        for (const auto& provider : providers) {
            if (provider.type != type) continue;
            auto* item = new ProviderItem(container_, provider);
            items_.push_back(item);
            rows.push_back(item);
        }
        // A type without providers gets no title and leaves `first` as it is, so with rule
        // providers alone theirs is the first section.
        if (rows.empty()) continue;
        titles_ << title;
        for (QWidget* part : generateSection(rows, title, first)) layout->addWidget(part);
        first = false;
    }
    // Takes up the spare height, so that few rows stay at the top.
    layout->addStretch(1);
}

// Updates all held providers and collects their failures. The future finishes after the last
// answer, does not fail because of a provider's error, and does not wait for the dialog to be
// closed.
QFuture<void> ProvidersView::updateProviders() {
    struct Run {
        std::vector<UpdatingMessage> messages;
        int open = 0;
        QPromise<void> promise;
    };
    auto run = std::make_shared<Run>();
    run->promise.start();
    QPointer<StateContainer> container(&container_);
    // A copy, because updates may change the held list while the loop runs; the count and the loop
    // must see the same providers.
    const std::vector<ExternalProvider> providers = container_.read(providersProvider);
    // Runs once per call, either at once for an empty list or on the last answer. The messages go
    // into one dialog, which is left out when every provider succeeded.
    auto finish = [run, container] {
        if (container) container->holder(proxiesActionProvider).updateGroupsDebounce();
        if (!run->messages.empty()) (void)guardedStart([&] {
            return globalState().showAllUpdatingMessagesDialog(run->messages);
        });
        run->promise.finish();
    };
    if (providers.empty()) {
        finish();
        return run->promise.future();
    }
    // Set to the full number before the first call starts, so an early answer cannot reach zero
    // while others are still to be started.
    run->open = int(providers.size());
    // Every provider, of either type and source, at once.
    for (const auto& provider : providers) {
        // The continuation takes the future itself, so it also runs for a failed update, and its
        // catches turn any exception into a message. That way the countdown below is always
        // reached; one missed step would leave the promise open.
        guardedStart([&] { return container_.holder(proxiesActionProvider).updateProvider(provider); })
            .then(globalState().context(), [run, finish, name = provider.name](QFuture<std::string> answered) {
                std::string message;
                try {
                    message = answered.result();
                } catch (const std::exception& error) {
                    message = error.what();
                } catch (...) {
                    message = "update failed";
                }
                if (!message.empty()) run->messages.push_back(UpdatingMessage{name, message});
                // With three providers the count goes 2, 1, 0, and whichever answers last closes
                // the run.
                if (--run->open == 0) finish();
            });
    }
    return run->promise.future();
}

}  // namespace tessarin
