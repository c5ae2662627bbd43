/*
 * Shows the container's profiles as a grid of cards and runs what the cards and the title bar ask
 * for. A watch copies each new ProfilesState into state_ and rebuilds from it: the title bar's
 * buttons, then the empty or filled page, then the grid, whose cards come from buildCard.
 * Selecting, sorting and deleting write to the container's holders instead of touching the
 * widgets. Syncing goes through the ports, and both the single and the update-all path start in
 * latest. Futures that may outlast the page check a QPointer before they use it. The sort sheet
 * works on its own copy of the list and gives it back on save.
 */
#include "views/profiles/profiles_view.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/format.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "pages/sheet.h"
#include "platform/clipboard.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/profiles_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/families.h"
#include "providers/settings/settings_holders.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/preview_profile_view.h"
#include "views/profiles/profile_grid.h"
#include "views/profiles/profile_item.h"
#include "widgets/buttons.h"
#include "widgets/fab.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <stdexcept>

namespace tessarin {
namespace {

constexpr double kGridSpacing = 14;

const AppLocalizations& profilesTexts() { return currentAppLocalizations(); }

// Waits for every task; each one handles its own failure.
QFuture<void> joinAllUpdates(const QList<QFuture<void>>& tasks) {
    // Shared between the continuations below, which run after this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Holds the full count before any continuation is attached, so the first answer cannot finish
    // the promise early: three tasks count 3, 2, 1, 0.
    auto left = std::make_shared<int>(int(tasks.size()));
    // With no tasks there is no continuation to finish the promise, so it must be done here or the
    // caller would wait forever.
    if (*left == 0) promise->finish();
    for (QFuture<void> task : tasks) {
        // Taking the future itself, not its value, makes this run for a failed task too. All of
        // these run in the application object's thread, which is why a plain int can count them.
        task.then(QCoreApplication::instance(), [promise, left](QFuture<void>) {
            if (--*left == 0) promise->finish();
        });
    }
    return promise->future();
}

}  // namespace

// Builds the widgets first and attaches the watches last, because the watch callbacks use
// scaffold_, body_, grid_ and the two stack pages. The texts are read once here, so they stay in
// the language that was current at construction.
ProfilesView::ProfilesView(StateContainer& container, ProfilesViewPorts ports, QWidget* parent)
    : QWidget(parent), container_(container), ports_(std::move(ports)) {
    body_ = new QWidget;
    auto* stack = new QStackedLayout(body_);
    // First page of the stack, and so the one shown until rebuild picks another.
    empty_ = new NullStatus(profilesTexts().nullProfileDesc(), profileEmptyIllustration());
    stack->addWidget(empty_);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("profiles"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBehavior::apply(scroll_, Qt::Vertical);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(kGridInset, kGridInset, kGridInset, kGridBottomInset);
    // The callback reads state_ when a card is built, so state_ has to be current before the grid
    // is given profiles.
    grid_ = new ProfileGrid([this](const Profile& profile) { return buildCard(profile); });
    grid_->setSpacing(NumExt::mAp(kGridSpacing));
    contentLayout->addWidget(grid_, 0, Qt::AlignTop);
    contentLayout->addStretch(1);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    // Needs grid_ to be set already, since the filter leads to updateVisibleArea, which uses both
    // the grid and the viewport.
    scroll_->viewport()->installEventFilter(this);
    // Scrolling moves the content widget and not the grid within it, so the grid gets no Move
    // event and the scroll bar has to report the change.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibleArea(); });
    grid_->installEventFilter(this);
    stack->addWidget(scroll_);

    auto* fab = new CommonFloatingActionButton(QStringLiteral("add"), profilesTexts().addProfile());
    connect(fab, &QAbstractButton::clicked, this, [this] { showAddSheet(); });
    add_ = fab;

    ScaffoldOptions options;
    options.title = profilesTexts().profiles();
    options.floatingButton = fab;
    scaffold_ = new CommonScaffold(body_, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // state_ is replaced before rebuild runs, because rebuild, refreshActions and buildCard read
    // the member and take no state as an argument.
    container_.watch(this, profilesStateProvider, [this](const ProfilesState& state) {
        state_ = state;
        rebuild();
    });
    container_.watch(this, loadingProvider(LoadingTag::profiles), [this](bool loading) { setLoading(loading); });
}

std::vector<ProfileItem*> ProfilesView::items() const { return grid_->items(); }

ProfileItem* ProfilesView::itemFor(std::int64_t id) const { return grid_->itemFor(id); }

// Recomputes the visible part when the viewport or the grid changes its size or place or is shown.
// It only observes: the event goes on to the base class and is not swallowed.
bool ProfilesView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == scroll_->viewport() || watched == grid_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show)) {
        updateVisibleArea();
    }
    return QWidget::eventFilter(watched, event);
}

// Tells the grid which part of it lies behind the viewport, in the grid's own coordinates.
void ProfilesView::updateVisibleArea() {
    // Maps the viewport's top left corner into the grid. Scrolled down by 300 with the inset of
    // 16, the grid sits at (16, -284) in the viewport, so the origin is (-16, 284).
    const QPoint origin = grid_->mapFrom(scroll_->viewport(), QPoint(0, 0));
    grid_->setVisibleArea(QRect(origin, scroll_->viewport()->size()));
}

void ProfilesView::setLoading(bool loading) { scaffold_->setLoading(loading); }

// Adds or removes the title bar's buttons when the list turns non-empty or empty. updateAll_
// doubles as the record of what is shown: non-null means both buttons are there.
void ProfilesView::refreshActions() {
    const bool want = !state_.profiles.empty();
    // Going from two profiles to three keeps the existing buttons; only a change between none and
    // some gets past this line.
    if (want == (updateAll_ != nullptr)) return;
    if (!want) {
        // Both pointers are cleared together with the actions, so the accessors return null while
        // the list is empty.
        updateAll_ = nullptr;
        sort_ = nullptr;
        scaffold_->setActions({});
        return;
    }
    updateAll_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("sync"));
    // Reads state_ at the click, so the button covers the profiles held then and not those present
    // when it was made.
    connect(updateAll_, &QAbstractButton::clicked, this, [this] { (void)updateProfiles(state_.profiles); });
    sort_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("sort"));
    connect(sort_, &QAbstractButton::clicked, this, [this] { showSortSheet(); });
    scaffold_->setActions({updateAll_, sort_});
}

// Brings all parts of the page in line with state_.
void ProfilesView::rebuild() {
    refreshActions();
    static_cast<QStackedLayout*>(body_->layout())->setCurrentWidget(state_.profiles.empty() ? static_cast<QWidget*>(empty_)
                                                                                            : scroll_);
    // A column count of zero or less becomes 1. The count is set before the profiles, so the grid
    // has it when they arrive.
    grid_->setColumns(int(std::max<std::int64_t>(1, state_.columns)));
    grid_->setProfiles(state_.profiles, state_.currentProfileId);
}

// Makes the card for one profile and wires its menu to this page's methods. Only the override
// entry depends on a port; the others are set for every card.
ProfileItem* ProfilesView::buildCard(const Profile& profile) {
    ProfileItemActions actions;
    actions.select = [this](std::int64_t id) {
        // Choosing the card that is already current writes nothing to the holder.
        if (container_.read(currentProfileIdProvider) == id) return;
        container_.holder(currentProfileIdProvider).setState(id);
    };
    actions.edit = [this](QWidget* context, const Profile& p) { editProfile(context, p); };
    actions.preview = [this](QWidget* context, const Profile& p) { previewProfile(context, p); };
    actions.sync = [this](const Profile& p) { (void)syncProfile(p); };
    if (ports_.overwritePage) actions.override_ = [this](QWidget* context, const Profile& p) { openOverride(context, p); };
    actions.copyLink = [this](QWidget* context, const Profile& p) { copyLink(context, p); };
    actions.exportFile = [this](QWidget* context, const Profile& p) { (void)exportFile(context, p); };
    // The card's widget is not needed here, as deleteProfile asks through the global message
    // dialog.
    actions.remove = [this](QWidget*, const Profile& p) { (void)deleteProfile(p); };
    auto* item = new ProfileItem(profile, state_.currentProfileId, std::move(actions), nullptr, ports_.scheduler);
    // The card, not the page, is given as the watcher because the callback holds a bare pointer to
    // it.
    container_.watch(item, isUpdatingProvider(profile.updatingKey()), [item](bool updating) { item->setUpdating(updating); });
    return item;
}

// Common start of one sync for syncProfile and updateProfiles. A missing port comes back as a
// failed future and not as a throw, so update-all records it under the profile's name like any
// other failure.
QFuture<void> ProfilesView::latest(const Profile& profile) const {
    if (!ports_.updateProfileWithLatestUrl)
        return failedFuture<void>(std::make_exception_ptr(std::logic_error("profile sync is not available")));
    auto sync = ports_.updateProfileWithLatestUrl;
    return guardedStart([&] { return sync(profile); });
}

// Syncs every URL profile of the list side by side and reports the failures together at the end. A
// call made while a run is open returns a finished future and starts nothing.
QFuture<void> ProfilesView::updateProfiles(const std::vector<Profile>& profiles) {
    if (updatingAll_) return readyVoid();
    updatingAll_ = true;
    // Shared because the answers arrive after this call has returned, possibly after the page is
    // gone.
    auto failures = std::make_shared<std::vector<UpdatingMessage>>();
    QList<QFuture<void>> tasks;
    for (const auto& profile : profiles) {
        // Other profile types are skipped. If none is left, tasks stays empty, the joined future
        // is finished at once and the flag still drops in the last continuation.
        if (profile.type() != ProfileType::url) continue;
        // Copied now, since the continuation must not rely on the caller's list still being there.
        const std::string label = profile.realLabel();
        tasks.push_back(latest(profile).then(QCoreApplication::instance(), [failures, label](QFuture<void> done) {
            try {
                // Rethrows a stored failure. Catching it here keeps one failed profile from ending
                // the whole run and turns it into a line of the final dialog.
                done.waitForFinished();
            } catch (...) {
                failures->push_back({label, ErrorSink::describe(std::current_exception())});
            }
        }));
    }
    QPointer<ProfilesView> self(this);
    return joinAllUpdates(tasks).then(QCoreApplication::instance(), [self, failures] {
        if (!failures->empty()) {
            // The dialog's result is dropped, so the run does not wait for the user to close it.
            guarded("ProfilesView.updateProfiles", [&] { (void)globalState().showAllUpdatingMessagesDialog(*failures); });
        }
        // Reopens the page for the next update-all. The dialog above needs no page, so only this
        // step checks whether it still exists.
        if (self) self->updatingAll_ = false;
    });
}

// Syncs one profile through safeRun with silence off. The task takes a copy of the profile and
// checks that the page is alive when it starts, as latest needs its ports.
QFuture<void> ProfilesView::syncProfile(const Profile& profile) {
    SafeRunOptions options;
    options.silence = false;
    QPointer<ProfilesView> self(this);
    return globalState().safeRun<void>(
        [self, profile]() -> QFuture<void> {
            if (!self) return readyVoid();
            return self->latest(profile);
        },
        std::move(options));
}

void ProfilesView::showSortSheet() {
    StateContainer* container = &container_;
    // A snapshot: the sheet keeps sorting this list even if the page's state changes while it is
    // open.
    const std::vector<Profile> profiles = state_.profiles;
    (void)showSheet(this, [container, profiles](QWidget*) -> QWidget* {
        auto* sheet = new ReorderableProfilesSheet(profiles, [container](std::vector<Profile> ordered) {
            container->holder(profilesProvider).reorder(std::move(ordered));
        });
        AdaptiveSheetScaffold::Options options;
        options.title = profilesTexts().profilesSort();
        options.floatingHeader = true;
        // The check button's callback may be called once the sheet widget is gone, so it holds a
        // QPointer.
        QPointer<ReorderableProfilesSheet> target(sheet);
        options.actions.push_back({"check", [target] {
                                       if (target) target->save();
                                   }});
        return new AdaptiveSheetScaffold(sheet, std::move(options));
    });
}

// Opens over the root found for this page, or over the page itself when there is none.
void ProfilesView::showAddSheet() {
    QWidget* root = Navigator::rootOf(this);
    StateContainer* container = &container_;
    (void)showExtend(root ? root : this, [container](QWidget*) -> QWidget* {
        AdaptiveSheetScaffold::Options options;
        options.title = profilesTexts().addProfile();
        return new AdaptiveSheetScaffold(new AddProfileView(*container), std::move(options));
    });
}

// Opens the edit sheet on a copy of the profile, so the reference passed in need not last until
// the sheet is built.
void ProfilesView::editProfile(QWidget* context, const Profile& profile) {
    StateContainer* container = &container_;
    Scheduler* scheduler = ports_.scheduler;
    (void)showExtend(context, [container, profile, scheduler](QWidget*) -> QWidget* {
        AdaptiveSheetScaffold::Options options;
        options.title = profilesTexts().edit();
        EditProfileDeps deps;
        deps.scheduler = scheduler;
        return new AdaptiveSheetScaffold(new EditProfileView(*container, profile, deps), std::move(options));
    });
}

void ProfilesView::previewProfile(QWidget* context, const Profile& profile) {
    (void)BaseNavigator::push<QVariant>(context, new PreviewProfileView(container_, profile));
}

// Does nothing without the port, and pushes no page when the port returns null.
void ProfilesView::openOverride(QWidget* context, const Profile& profile) {
    if (!ports_.overwritePage) return;
    if (QWidget* page = ports_.overwritePage(profile.id)) (void)BaseNavigator::push<QVariant>(context, page);
}

// Copies the profile's URL to the port's clipboard or else the system's. The notice is shown only
// if a context was given; the copy happens either way.
void ProfilesView::copyLink(QWidget* context, const Profile& profile) {
    Clipboard& clipboard = ports_.clipboard ? *ports_.clipboard : systemClipboard();
    clipboard.setText(QString::fromStdString(profile.url));
    if (context) globalState().showNotifier(profilesTexts().copySuccess().toStdString());
}

// Reads the profile's file and offers it to the file picker under the profile's label. The success
// notice appears only when a path came back and the widget that asked still exists.
QFuture<void> ProfilesView::exportFile(QWidget* context, const Profile& profile) {
    FilePicker* picker = container_.read(servicesProvider)->picker;
    SafeRunOptions options;
    options.title = profilesTexts().tip().toStdString();
    QPointer<QWidget> shown(context);
    return globalState()
        .safeRun<bool>(
            [picker, profile]() -> QFuture<bool> {
                // Thrown inside the task, not before it, so that safeRun deals with it like an
                // unreadable file.
                if (!picker) throw std::logic_error("no file picker was handed in");
                QFile file(appPath().getProfilePath(profile.id));
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error("cannot read the profile's file: " + file.errorString().toStdString());
                const QByteArray bytes = file.readAll();
                // A save that yields no path becomes false, which is a normal end without a notice
                // and not an error.
                return picker->saveFile(QString::fromStdString(profile.realLabel()), bytes)
                    .then([](const std::optional<QString>& path) { return path.has_value(); });
            },
            std::move(options))
        .then(QCoreApplication::instance(), [shown](const std::optional<bool>& saved) {
            // An empty optional, meaning the run gave no value, counts as not saved.
            if (saved.value_or(false) && shown) globalState().showNotifier(profilesTexts().exportSuccess().toStdString());
        });
}

// Asks first and deletes only on a clear yes. The id is copied out, so the profile reference may
// die while the question is open.
QFuture<void> ProfilesView::deleteProfile(const Profile& profile) {
    StateContainer* container = &container_;
    const std::int64_t id = profile.id;
    QFuture<std::optional<bool>> asked;
    try {
        // A throw from showing the question is turned into a failed future, so callers have one
        // way to learn of a failure.
        asked = globalState().showMessage(profilesTexts().deleteTip(profilesTexts().profile()).toStdString(), profilesTexts().tip().toStdString());
    } catch (...) {
        return failedFuture<void>(std::current_exception());
    }
    QPointer<StateContainer> alive(container);
    return asked.then(QCoreApplication::instance(), [alive, id](const std::optional<bool>& answer) -> QFuture<void> {
        // No answer and an answer of false both end here, as does a container destroyed while the
        // dialog was open.
        if (answer != std::optional<bool>(true) || !alive) return readyVoid();
        StateContainer* c = alive.data();
        // The continuation itself returns a future; unwrap below flattens it, so the caller's
        // future ends with the deletion and not with the answer.
        return globalState().safeRun<void>([c, id] { return c->holder(profilesActionProvider).deleteProfile(id); });
    }).unwrap();
}

// Fills the list from profiles_ through a row builder that looks each profile up by index when a
// row is made, so a row built after a move shows the new order.
ReorderableProfilesSheet::ReorderableProfilesSheet(std::vector<Profile> profiles,
                                                   std::function<void(std::vector<Profile>)> onSave, QWidget* parent)
    : QWidget(parent), profiles_(std::move(profiles)), onSave_(std::move(onSave)) {
    ReorderableList::Options options;
    options.padding = QMargins(SpacingTokens::l, 0, SpacingTokens::l, SpacingTokens::xxl);
    list_ = new ReorderableList(
        [this](int index) -> QWidget* {
            const Profile& profile = profiles_.at(std::size_t(index));
            const int count = int(profiles_.size());
            // The single row is tested first, as index 0 is then both first and last. With three
            // rows, 0 is start, 1 is middle and 2 is end.
            const ItemPosition position = count == 1         ? ItemPosition::startAndEnd
                                          : index == 0         ? ItemPosition::start
                                          : index == count - 1 ? ItemPosition::end
                                                               : ItemPosition::middle;
            auto* host = new QWidget;
            host->setObjectName(QString::number(profile.id));
            ItemPositionProvider::place(host, position);
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            TextStyle style = currentTheme().text.titleMedium;
            style.color = currentTheme().colors.onSurface;
            DecorationListItemOptions row;
            auto* handle = new CommonIconButton(IconButtonRole::standard, QStringLiteral("drag_handle"));
            // Lets presses on the handle fall through to the row, instead of the button taking
            // them.
            handle->setAttribute(Qt::WA_TransparentForMouseEvents);
            row.trailing = handle;
            layout->addWidget(new DecorationListItem(
                new TooltipText(QString::fromStdString(profile.realLabel()), style, 1), row));
            return host;
        },
        options);
    connect(list_, &ReorderableList::reordered, this, [this](int from, int to) { move(from, to); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // Comes last, when the profiles are in place for the builder to read.
    list_->setCount(int(profiles_.size()));
}

// Moves one profile within the copy; nothing outside the sheet changes until save. Indexes out of
// range and a drop on the same place are ignored.
void ReorderableProfilesSheet::move(int from, int to) {
    const int count = int(profiles_.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    // Taken out before the erase, which shifts the later entries down. From A B C D, moving 0 to 2
    // leaves B C D and then gives B C A D; moving 3 to 1 gives A D B C. As `to` is at most count -
    // 1, the insert position is valid in the shortened list.
    Profile moved = profiles_[std::size_t(from)];
    profiles_.erase(profiles_.begin() + from);
    profiles_.insert(profiles_.begin() + to, std::move(moved));
    list_->setCount(count);
}

void ReorderableProfilesSheet::save() {
    // The order and the callback are copied to locals because popping may destroy this sheet, and
    // its members must not be touched after that.
    auto ordered = profiles_;
    auto onSave = onSave_;
    if (auto* navigator = Navigator::of(this)) navigator->pop();
    if (onSave) onSave(std::move(ordered));
}

}  // namespace tessarin
