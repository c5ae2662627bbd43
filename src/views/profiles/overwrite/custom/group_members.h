#pragma once

// What the two member pages of a custom proxy group share: the table of how
// the member proxies and the member providers differ, the edits they make on
// the group, the picker's candidates, and the marks that batch taps into
// one change of the group.

#include "common/timing.h"
#include "models/profile_config.h"
#include "views/profiles/overwrite/group_members_entry.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

class AppLocalizations;
class StateContainer;

// The picker's headings; the providers picker has only `providers`.
enum class PickerHeading { targets, groups, proxies, providers };

// Everything in which the two editors and the two pickers differ.
struct GroupMembersTable {
    std::optional<std::vector<std::string>> ProxyGroup::*list;
    std::optional<bool> ProxyGroup::*flag;
    QString (AppLocalizations::*switchLabel)() const;
    QString (AppLocalizations::*tip)() const;
    QString (AppLocalizations::*sectionTitle)() const;
    QString (AppLocalizations::*emptyText)() const;
    QString (AppLocalizations::*invalidText)(const QString&) const;
    QString (AppLocalizations::*pickerTitle)() const;
    int handleSpace;
    const char* removeKey;
    // The picker's key; the proxies picker appends "_" and the heading.
    const char* addKey;
    // The picker's rows: title cut with a tooltip, subtitles, end gap.
    bool pickerRichRows;
};

[[nodiscard]] const GroupMembersTable& groupMembersTable(GroupMembersKind kind);
[[nodiscard]] const char* headingName(PickerHeading heading);

// The edited list, absent as empty, and the flag, absent as off.
[[nodiscard]] std::vector<std::string> membersOf(const ProxyGroup& group, GroupMembersKind kind);
[[nodiscard]] bool flagOf(const ProxyGroup& group, GroupMembersKind kind);

// The edits, each a whole new group.
[[nodiscard]] ProxyGroup withFlagToggled(const ProxyGroup& group, GroupMembersKind kind);
// Every occurrence of every marked name goes; the list stays a list.
[[nodiscard]] ProxyGroup withMembersRemoved(const ProxyGroup& group, GroupMembersKind kind,
                                            const std::vector<std::string>& marked);
// Marked names in marking order, each once and never one already there.
[[nodiscard]] ProxyGroup withMembersAppended(const ProxyGroup& group, GroupMembersKind kind,
                                             const std::vector<std::string>& marked);
// `to` is the member's index in the new order.
[[nodiscard]] ProxyGroup withMemberMoved(const ProxyGroup& group, GroupMembersKind kind, int from, int to);

// The stored custom groups (other than the edited one) from which one of
// `targets` is reached through members, directly or through other groups.
[[nodiscard]] std::set<std::string> groupsReaching(const std::vector<ProxyGroup>& stored, std::int64_t editedId,
                                                   const std::set<std::string>& targets);
// The names the edited group goes by: its name in the editor and, for a
// stored group, the name the other groups refer to it by until it is saved.
[[nodiscard]] std::set<std::string> ownNames(const ProxyGroup& edited, const std::vector<ProxyGroup>& stored);
// Members that close a cycle: the group itself, or a group that reaches it.
[[nodiscard]] std::set<std::string> cyclicMembers(const ProxyGroup& edited, const std::vector<ProxyGroup>& stored);

struct PickerCandidate {
    std::string name;
    QString subtitle;  // empty: none
};
struct PickerSection {
    PickerHeading heading;
    std::vector<PickerCandidate> candidates;
};

// The picker's non-empty sections in their order. For proxies: the basic
// strategies, the custom groups and the profile's proxies, without the
// members, the group's own names and the groups that would close a cycle.
// For providers: the profile's providers not yet used.
[[nodiscard]] std::vector<PickerSection> pickerSections(GroupMembersKind kind, const ProxyGroup& edited,
                                                        const CustomOverwriteDate& data);
// Whether the picker shows "No data" for these sections.
[[nodiscard]] bool pickerIsEmpty(GroupMembersKind kind, const std::vector<PickerSection>& sections);

// The names a page has marked, in marking order, kept in the container
// under the page's own key; `wait` after the last change of the marks (or
// after the last `schedule`), `apply` gets them and they are cleared. The
// debounce key carries the page's key, so pages never cancel each other.
class MarkBatch final : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const std::vector<std::string>&)>;
    MarkBatch(StateContainer& container, std::string selectionKey, const std::string& debounceText,
              std::chrono::milliseconds wait, Debouncer& debouncer, Apply apply, QObject* parent);
    ~MarkBatch() override;

    [[nodiscard]] const std::vector<std::string>& marked() const { return marked_; }
    [[nodiscard]] bool isMarked(const std::string& name) const;
    [[nodiscard]] const TimingKey& debounceKey() const { return debounceKey_; }
    [[nodiscard]] bool isPending() const { return debouncer_.isPending(debounceKey_); }

    void mark(const std::string& name);
    // (Re)starts the wait.
    void schedule();
    // Applies what is marked now, without waiting (a page that is leaving).
    void flush();

signals:
    void markedChanged();

private:
    void fire();

    StateContainer& container_;
    std::string selectionKey_;
    TimingKey debounceKey_;
    std::chrono::milliseconds wait_;
    Debouncer& debouncer_;
    Apply apply_;
    std::vector<std::string> marked_;
};

}  // namespace tessarin
