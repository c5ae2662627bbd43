#pragma once

// The proxy groups as one finished, immutable result. A refresh of tens of
// thousands of proxies is built on a worker and only handed over: copying,
// comparing or freeing it on the UI thread would stall a frame, so the list
// travels as a shared pointer and reads as a std::vector<Group>.

#include "models/core_payloads.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tessarin {

using SharedGroups = std::shared_ptr<const std::vector<Group>>;

// Shares a finished list. Its last owner is often the UI thread, so a large
// list is freed on a pool thread instead of there.
[[nodiscard]] SharedGroups shareGroups(std::vector<Group> groups);

class GroupList {
public:
    using value_type = Group;
    using const_iterator = std::vector<Group>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    GroupList();
    // A null pointer reads as the empty list.
    GroupList(SharedGroups groups);  // NOLINT(google-explicit-constructor): a swap-in is a handover
    GroupList(std::vector<Group> groups);  // NOLINT(google-explicit-constructor)
    GroupList(std::initializer_list<Group> groups);

    [[nodiscard]] const std::vector<Group>& value() const { return *groups_; }
    operator const std::vector<Group>&() const { return *groups_; }  // NOLINT(google-explicit-constructor)
    [[nodiscard]] const SharedGroups& shared() const { return groups_; }

    [[nodiscard]] const_iterator begin() const { return groups_->begin(); }
    [[nodiscard]] const_iterator end() const { return groups_->end(); }
    [[nodiscard]] std::size_t size() const { return groups_->size(); }
    [[nodiscard]] bool empty() const { return groups_->empty(); }
    [[nodiscard]] const Group& operator[](std::size_t i) const { return (*groups_)[i]; }
    [[nodiscard]] const Group& front() const { return groups_->front(); }
    [[nodiscard]] const Group& back() const { return groups_->back(); }

    // The same result, or equal contents.
    friend bool operator==(const GroupList& a, const GroupList& b) {
        return a.groups_ == b.groups_ || *a.groups_ == *b.groups_;
    }

private:
    SharedGroups groups_;
};

template <>
struct JsonCodec<GroupList> {
    static Json write(const GroupList& groups) { return JsonCodec<std::vector<Group>>::write(groups.value()); }
    static GroupList read(const Json& j) { return JsonCodec<std::vector<Group>>::read(j); }
};

template <>
struct TextForm<GroupList> {
    static void append(std::string& out, const GroupList& groups) { appendSequence(out, groups, '[', ']'); }
};

template <>
struct HashOf<GroupList> {
    static std::size_t hash(const GroupList& groups) { return hashSequence(groups); }
};

}  // namespace tessarin
