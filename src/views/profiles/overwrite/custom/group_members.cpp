/*
 * Computes edits of a proxy group's member lists, the candidates a picker may offer, and the
 * batching of marked names. The edits take a group and return a changed copy; one body serves
 * proxies and providers by reaching the right fields through a table of member pointers. To keep
 * groups from containing themselves, the picker leaves out the names found by walking the
 * membership edges backwards from the edited group. MarkBatch keeps its marks in the container and
 * learns of changes by listening there, so a mark travels from the container through the listener
 * to the debouncer, then to the apply callback, and is finally cleared.
 */
#include "views/profiles/overwrite/custom/group_members.h"

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/runtime/families.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace tessarin {
namespace {

// Entries are matched to the struct by position. Several neighbours have the same type, so two
// swapped labels would still compile and show the wrong text.
constexpr GroupMembersTable kProxiesTable{
    &ProxyGroup::proxies,
    &ProxyGroup::includeAllProxies,
    &AppLocalizations::includeAllProxies,
    &AppLocalizations::includeAllProxiesTip,
    &AppLocalizations::proxies,
    &AppLocalizations::proxiesEmpty,
    &AppLocalizations::invalidProxy,
    &AppLocalizations::addProxies,
    12,
    "EditProxiesViewState_handleRealRemove",
    "AddProxiesViewState_handleRealAdd_",
    true,
};

constexpr GroupMembersTable kProvidersTable{
    &ProxyGroup::use,
    &ProxyGroup::includeAllProviders,
    &AppLocalizations::includeAllProxyProviders,
    &AppLocalizations::includeAllProxyProvidersTip,
    &AppLocalizations::proxyProviders,
    &AppLocalizations::proxyProvidersEmpty,
    &AppLocalizations::invalidProxyProvider,
    &AppLocalizations::addProxyProviders,
    16,
    "EditProxyProvidersViewState_handleRealRemove",
    "AddProxyProvidersViewState_handleRealAdd",
    false,
};

using MarkList = std::vector<std::string>;

// The listener, mark() and fire() must all pass the same key here, or they would work on different
// lists.
auto markListOf(const std::string& key) {
    return itemProvider<MarkList>(key);
}

QString lowerCased(const std::string& name) {
    return QString::fromStdString(name).toLower();
}

}  // namespace

const GroupMembersTable& groupMembersTable(GroupMembersKind kind) {
    return kind == GroupMembersKind::proxies ? kProxiesTable : kProvidersTable;
}

const char* headingName(PickerHeading heading) {
    switch (heading) {
    case PickerHeading::targets: return "targets";
    case PickerHeading::groups: return "groups";
    case PickerHeading::proxies: return "proxies";
    // Leaves the switch for the return below, so the function has a value on every path without a
    // default case.
    case PickerHeading::providers: break;
    }
    return "providers";
}

std::vector<std::string> membersOf(const ProxyGroup& group, GroupMembersKind kind) {
    // The call and its .list bind tighter than .*, so the table's pointer is found first and then
    // applied to the group. The result is a copy the caller may change.
    return (group.*groupMembersTable(kind).list).value_or(std::vector<std::string>{});
}

bool flagOf(const ProxyGroup& group, GroupMembersKind kind) {
    return (group.*groupMembersTable(kind).flag).value_or(false);
}

ProxyGroup withFlagToggled(const ProxyGroup& group, GroupMembersKind kind) {
    ProxyGroup next = group;
    // An absent flag counts as off and becomes true; a second toggle gives an explicit false, not
    // an absent flag again.
    next.*groupMembersTable(kind).flag = !flagOf(group, kind);
    return next;
}

// With members a, b, a and a marked, b remains. Removing the last member stores an empty list
// rather than an absent one.
ProxyGroup withMembersRemoved(const ProxyGroup& group, GroupMembersKind kind, const std::vector<std::string>& marked) {
    const std::unordered_set<std::string> gone(marked.begin(), marked.end());
    std::vector<std::string> kept = membersOf(group, kind);
    std::erase_if(kept, [&](const std::string& name) { return gone.contains(name); });
    ProxyGroup next = group;
    next.*groupMembersTable(kind).list = std::move(kept);
    return next;
}

ProxyGroup withMembersAppended(const ProxyGroup& group, GroupMembersKind kind, const std::vector<std::string>& marked) {
    std::vector<std::string> members = membersOf(group, kind);
    std::unordered_set<std::string> present(members.begin(), members.end());
    for (const std::string& name : marked) {
        // insert() reports whether the name was new, which covers both existing members and
        // repeats among the marks: a, b with c, a, c marked gives a, b, c.
        if (present.insert(name).second) members.push_back(name);
    }
    ProxyGroup next = group;
    next.*groupMembersTable(kind).list = std::move(members);
    return next;
}

ProxyGroup withMemberMoved(const ProxyGroup& group, GroupMembersKind kind, int from, int to) {
    std::vector<std::string> members = membersOf(group, kind);
    const int count = int(members.size());
    // An index outside the list, including one just past the end, returns the group unchanged.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return group;
    std::string moved = std::move(members[std::size_t(from)]);
    members.erase(members.begin() + from);
    // The target index counts after the removal: moving 0 to 2 in a, b, c, d first leaves b, c, d
    // and then gives b, c, a, d. The last valid index therefore inserts at the end.
    members.insert(members.begin() + to, std::move(moved));
    ProxyGroup next = group;
    next.*groupMembersTable(kind).list = std::move(members);
    return next;
}

std::set<std::string> groupsReaching(const std::vector<ProxyGroup>& stored, std::int64_t editedId,
                                     const std::set<std::string>& targets) {
    // Walk the member edges backwards from the targets.
    std::map<std::string, std::vector<const std::string*>> containing;
    // Maps each member to the groups that list it. If A lists B and B lists C, the target C yields
    // B and then, through B, A. The pointers refer to names inside stored, which must stay
    // unchanged during the walk.
    for (const ProxyGroup& group : stored) {
        // The stored version of the edited group is skipped, as its own membership is what is
        // being edited. An id of -1 matches no stored group here, so nothing is skipped.
        if (group.id == editedId && editedId != -1) continue;
        for (const std::string& member : group.proxies.value_or(std::vector<std::string>{}))
            containing[member].push_back(&group.name);
    }
    std::set<std::string> reaching;
    std::vector<std::string> frontier(targets.begin(), targets.end());
    while (!frontier.empty()) {
        const std::string name = std::move(frontier.back());
        frontier.pop_back();
        const auto it = containing.find(name);
        if (it == containing.end()) continue;
        for (const std::string* group : it->second) {
            // A name enters the frontier only when first reached, so the walk ends even if the
            // stored groups already form a cycle.
            if (reaching.insert(*group).second) frontier.push_back(*group);
        }
    }
    return reaching;
}

// A group stored as "Auto" and renamed "Fast" in the editor gives both names; with the id -1 there
// is only the editor's name.
std::set<std::string> ownNames(const ProxyGroup& edited, const std::vector<ProxyGroup>& stored) {
    std::set<std::string> names{edited.name};
    if (edited.id != -1) {
        for (const ProxyGroup& group : stored)
            if (group.id == edited.id) names.insert(group.name);
    }
    return names;
}

std::set<std::string> cyclicMembers(const ProxyGroup& edited, const std::vector<ProxyGroup>& stored) {
    const std::set<std::string> own = ownNames(edited, stored);
    std::set<std::string> cyclic = groupsReaching(stored, edited.id, own);
    // The walk yields only groups that lead to these names, so the names themselves are added here
    // to stop the group from listing itself.
    cyclic.insert(own.begin(), own.end());
    return cyclic;
}

std::vector<PickerSection> pickerSections(GroupMembersKind kind, const ProxyGroup& edited,
                                          const CustomOverwriteDate& data) {
    const std::vector<std::string> members = membersOf(edited, kind);
    std::unordered_set<std::string> excluded(members.begin(), members.end());
    std::vector<PickerSection> sections;
    const auto addSection = [&](PickerSection section) {
        if (!section.candidates.empty()) sections.push_back(std::move(section));
    };
    if (kind == GroupMembersKind::providers) {
        PickerSection providers{PickerHeading::providers, {}};
        for (const std::string& name : data.proxyProviders)
            if (!excluded.contains(name)) providers.candidates.push_back({name, {}});
        addSection(std::move(providers));
        return sections;
    }
    // Exclusion goes by name alone, so one set serves the three sections below, and a proxy that
    // shares its name with an excluded group is left out too.
    for (const std::string& name : cyclicMembers(edited, data.proxyGroups)) excluded.insert(name);
    PickerSection targets{PickerHeading::targets, {}};
    for (const char* name : {"DIRECT", "REJECT"})
        if (!excluded.contains(name)) targets.candidates.push_back({name, lowerCased(name)});
    PickerSection groups{PickerHeading::groups, {}};
    for (const ProxyGroup& group : data.proxyGroups) {
        if (!excluded.contains(group.name))
            groups.candidates.push_back({group.name, QString::fromUtf8(enumText(group.type).data(),
                                                                       qsizetype(enumText(group.type).size()))});
    }
    PickerSection proxies{PickerHeading::proxies, {}};
    proxies.candidates.reserve(data.proxies.size());
    for (const Proxy& proxy : data.proxies) {
        if (!excluded.contains(proxy.name)) proxies.candidates.push_back({proxy.name, QString::fromStdString(proxy.type)});
    }
    addSection(std::move(targets));
    addSection(std::move(groups));
    addSection(std::move(proxies));
    return sections;
}

// Relies on pickerSections() having dropped empty sections, so a section's presence means it has
// candidates. For proxies, DIRECT and REJECT alone still count as empty; for providers any section
// is enough.
bool pickerIsEmpty(GroupMembersKind kind, const std::vector<PickerSection>& sections) {
    // The basic strategies alone do not make a list.
    return std::none_of(sections.begin(), sections.end(), [kind](const PickerSection& s) {
        return kind == GroupMembersKind::providers || s.heading != PickerHeading::targets;
    });
}

// --- MarkBatch ----------------------------------------------------------------------------

MarkBatch::MarkBatch(StateContainer& container, std::string selectionKey, const std::string& debounceText,
                     std::chrono::milliseconds wait, Debouncer& debouncer, Apply apply, QObject* parent)
    : QObject(parent), container_(container), selectionKey_(std::move(selectionKey)),
      debounceKey_(debounceText + "#" + selectionKey_), wait_(wait), debouncer_(debouncer), apply_(std::move(apply)) {
    // The listener is the only place that changes marked_. Firing immediately also takes in marks
    // already held under the key, so they start a wait as well.
    container_.listen(
        this, markListOf(selectionKey_),
        [this](const std::optional<std::optional<MarkList>>&, const std::optional<MarkList>& next) {
            MarkList now = next.value_or(MarkList{});
            const std::set<std::string> before(marked_.begin(), marked_.end());
            const std::set<std::string> after(now.begin(), now.end());
            marked_ = std::move(now);
            // The comparison is by set, so a mere change of order is kept in marked_ but neither
            // restarts the wait nor signals.
            if (before == after) return;
            // An emptied set has nothing to apply.
            if (!after.empty()) schedule();
            emit markedChanged();
        },
        Fire::immediately);
}

// Pending marks are not applied here; a page that wants them applied has to call flush() before it
// goes.
MarkBatch::~MarkBatch() {
    // A batch never outlives its page: a leftover timer would touch nothing.
    debouncer_.cancel(debounceKey_);
}

bool MarkBatch::isMarked(const std::string& name) const {
    return std::find(marked_.begin(), marked_.end(), name) != marked_.end();
}

void MarkBatch::mark(const std::string& name) {
    if (isMarked(name)) return;
    // Writes to the container only; marked_ follows when the listener reports the new list, and
    // that also starts the wait.
    container_.holder(markListOf(selectionKey_)).update([&](const std::optional<MarkList>& current) {
        MarkList next = current.value_or(MarkList{});
        next.push_back(name);
        return std::optional<MarkList>(std::move(next));
    });
}

void MarkBatch::schedule() {
    QPointer<MarkBatch> self(this);
    debouncer_.call(
        debounceKey_,
        [self] {
            if (self) self->fire();
        },
        wait_);
}

void MarkBatch::flush() {
    // Cancelled first, so the waiting timer does not fire again after the marks have been applied
    // here.
    debouncer_.cancel(debounceKey_);
    if (!marked_.empty()) fire();
}

void MarkBatch::fire() {
    // A copy, because marked_ can be replaced by the listener while the callback is still using
    // the names.
    const MarkList marked = marked_;
    if (!marked.empty() && apply_) apply_(marked);
    // Clearing comes after applying. The listener then sees an empty set, which signals the change
    // but schedules nothing, so the cycle ends here.
    container_.holder(markListOf(selectionKey_)).update([](const std::optional<MarkList>&) { return std::optional<MarkList>(); });
}

}  // namespace tessarin
