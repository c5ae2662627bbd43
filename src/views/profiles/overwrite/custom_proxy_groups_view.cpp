/*
 * Shows one profile's proxy groups as a reorderable list and keeps it in step with the state
 * container. A watch set up in the constructor passes each changed group list to show(), which
 * stores it in groups_ and resets the list's count; the list then asks buildRow() for its rows by
 * index. Adding, editing and reordering never touch groups_ directly: they open the group sheet or
 * call the provider's holder, and the view follows what the watch reports. Each row also watches
 * its own group's validity and asks for a rebuild when that flips.
 */
#include "views/profiles/overwrite/custom_proxy_groups_view.h"

#include "common/error_sink.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/app_services.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "views/profiles/overwrite/proxy_group_editor.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/icon.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

constexpr int kActionGap = 8;
constexpr QMargins kListPadding{0, 12, 0, 24};
constexpr int kRowMargin = 16;
constexpr int kIconSide = 32;
constexpr int kRowExtent = 16;
constexpr double kHandleInset = 12;
constexpr double kMinVerticalPadding = 8;

// Height of a title line plus a subtitle line at the current text scale. The sum is rounded up
// before the fixed extent is added, so a fraction of a pixel is never cut off: lines of 24 and
// 20.5 give ceil(44.5) + 16 = 61.
int rowHeight() {
    Measure measure(currentTheme().text, TextScale::current());
    return static_cast<int>(std::ceil(measure.bodyLargeHeight() + measure.bodyMediumHeight())) + kRowExtent;
}

}  // namespace

CustomProxyGroupsView::CustomProxyGroupsView(StateContainer& container, std::int64_t profileId, QWidget* parent)
    : QWidget(parent), container_(container), profileId_(profileId) {
    const auto& l = currentAppLocalizations();
    const auto services = container_.read(servicesProvider);
    ReorderableList::Options options;
    options.padding = kListPadding;
    // Services may be absent from the container; the list then gets a null scheduler.
    options.scheduler = services ? services->scheduler : nullptr;
    list_ = new ReorderableList([this](int index) { return buildRow(index); }, options);
    connect(list_, &ReorderableList::reordered, this, &CustomProxyGroupsView::handleReorder);
    empty_ = new NullStatus(l.proxyGroupEmpty(), dataEmptyIllustration());

    auto* body = new QStackedWidget;
    // The order of these two calls fixes the page indexes used below: 0 is the empty status, 1 the
    // list.
    body->addWidget(empty_);
    body->addWidget(list_);

    add_ = new CommonButton(ButtonRole::filled, l.add());
    connect(add_, &QAbstractButton::clicked, this, [this] { handleAdd(); });
    ScaffoldOptions scaffold;
    scaffold.title = l.proxyGroup();
    scaffold.actions << new CommonMinFilledButtonTheme(add_) << new ActionGap(kActionGap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommonScaffold(body, scaffold));

    container_.watch(this, customOverwriteDateProvider(profileId_), [this, body](const CustomOverwriteDate& data) {
        // The data also carries targets and proxies, so a report may leave the groups as they
        // were. Skipping those keeps the existing rows. The count is compared too, so that equal
        // groups with a list of another length still go through show().
        if (data.proxyGroups == groups_ && list_->count() == int(groups_.size())) return;
        show(data.proxyGroups);
        body->setCurrentIndex(groups_.empty() ? 0 : 1);
    });
    if (groups_.empty()) body->setCurrentIndex(0);
}

// groups_ must be replaced before the count is set, because buildRow() reads the group for an
// index from it.
void CustomProxyGroupsView::show(std::vector<ProxyGroup> groups) {
    groups_ = std::move(groups);
    list_->setCount(int(groups_.size()));
}

QWidget* CustomProxyGroupsView::buildRow(int index) {
    // A copy, since the callbacks below outlive this call and groups_ can be replaced meanwhile.
    // An index outside the list makes at() throw.
    const ProxyGroup group = groups_.at(std::size_t(index));
    const int count = int(groups_.size());
    const auto& l = currentAppLocalizations();
    const auto& theme = currentTheme();

    auto* host = new QWidget;
    host->setObjectName(QString::number(group.id));
    // The single row is tested first; otherwise index 0 would make it a plain start. Three rows
    // give start, middle, end.
    ItemPositionProvider::place(host, count == 1           ? ItemPosition::startAndEnd
                                      : index == 0         ? ItemPosition::start
                                      : index == count - 1 ? ItemPosition::end
                                                           : ItemPosition::middle);
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(kRowMargin, 0, kRowMargin, 0);
    host->setFixedHeight(rowHeight());

    // The validity is fixed into the row here: it decides the marker and the danger look, and the
    // watch below compares against it.
    const bool valid = container_.read(customOverwriteGroupIsValidProvider(OverwriteGroupKey{profileId_, group}));
    auto* icon = new CommonTargetIcon(QString::fromStdString(group.icon.value_or(std::string())));
    icon->setFixedSize(kIconSide, kIconSide);

    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    if (!valid) {
        auto* info = new InfoMessageButton(l.proxyGroupDetectedAbnormal());
        info->setObjectName(QStringLiteral("groupInvalid"));
        trailingRow->addWidget(info);
    }
    auto* handle = new CommonIconButton(IconButtonRole::standard, QStringLiteral("drag_handle"));
    // The handle is only a picture: mouse events pass through it to the widget beneath, so it does
    // not swallow the press as a button would.
    handle->setAttribute(Qt::WA_TransparentForMouseEvents);
    handle->setContentsMargins(int(kHandleInset), 0, int(kHandleInset), 0);
    trailingRow->addWidget(handle);

    TextStyle title = theme.text.bodyLarge;
    title.color = theme.colors.onSurface;
    TextStyle subtitle = theme.text.bodyMedium;
    subtitle.color = theme.colors.onSurfaceVariant;
    DecorationListItemOptions options;
    options.leading = icon;
    options.trailing = trailing;
    // The length is passed along with the data, so the conversion does not rely on a terminating
    // null.
    options.subtitle = new TooltipText(QString::fromUtf8(enumName(group.type).data(), qsizetype(enumName(group.type).size())), subtitle, 1);
    options.padding = QMarginsF(16, 0, 0, 0);
    options.minVerticalPadding = kMinVerticalPadding;
    options.danger = !valid;
    options.onPressed = [this, group] { handleEditProxyGroup(group); };
    auto* row = new DecorationListItem(new TooltipText(QString::fromStdString(group.name), title, 1), options);
    row->setObjectName(QStringLiteral("groupRow"));
    hostLayout->addWidget(row);

    // A group's validity follows the profile's names: a change rebuilds the row.
    container_.watch(host, customOverwriteGroupIsValidProvider(OverwriteGroupKey{profileId_, group}),
                     [this, valid, id = group.id](bool now) {
                         // A report that matches the value the row was built with needs no
                         // rebuild.
                         if (now == valid) return;
                         // The rebuild is queued because it can replace the very row whose watch
                         // is running now. With the view as context, the call is dropped if the
                         // view is destroyed first.
                         QMetaObject::invokeMethod(
                             this,
                             [this, id] {
                                 // The group is looked up again by id, as its index may have
                                 // changed by the time this runs. Setting the same count makes the
                                 // list build its rows anew; a group that has gone leaves the list
                                 // alone.
                                 for (std::size_t i = 0; i < groups_.size(); ++i)
                                     if (groups_[i].id == id) list_->setCount(int(groups_.size()));
                             },
                             Qt::QueuedConnection);
                     });
    return host;
}

// Finds the row by the object name buildRow() gave it, so both names must stay the same. Null when
// the list has no widget for the index.
DecorationListItem* CustomProxyGroupsView::row(int index) const {
    QWidget* host = list_->rowAt(index);
    return host ? host->findChild<DecorationListItem*>(QStringLiteral("groupRow")) : nullptr;
}

QWidget* CustomProxyGroupsView::marker(int index) const {
    QWidget* host = list_->rowAt(index);
    return host ? host->findChild<InfoMessageButton*>(QStringLiteral("groupInvalid")) : nullptr;
}

void CustomProxyGroupsView::handleAdd() {
    (void)showProxyGroupSheet(this, container_, profileId_, ProxyGroupProvider::newGroup());
}

void CustomProxyGroupsView::handleEditProxyGroup(const ProxyGroup& group) {
    (void)showProxyGroupSheet(this, container_, profileId_, group);
}

// groups_ keeps its old order here; the new one arrives through the watch. With A, B, C, dropping
// A last gives from 0 and to 2, and the holder gets 3. Dropping C first gives 2 and 0, and 0 is
// passed unchanged, since nothing before the target moves.
void CustomProxyGroupsView::handleReorder(int from, int to) {
    // The holder counts the new index before the row is taken out.
    guarded("CustomProxyGroupsView.order", [&] {
        container_.holder(proxyGroupsProvider(profileId_)).order(from, from < to ? to + 1 : to);
    });
}

}  // namespace tessarin
