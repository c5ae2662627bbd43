#pragma once

// A group's members as places in a proxy table that every group of one core
// answer shares: with twenty groups that each list every proxy, each proxy
// is still stored once, and a member costs four bytes. A place may instead
// name an entry of a small overlay table, which stands in for a few entries
// of the shared one without copying the rest; or a shared map from table
// places to overlay entries may stand in for those entries wherever the
// places name them, so overlaying a list rewrites none of its places. The places themselves are
// shared by copies until one of them changes, so copying a list of 100,000
// members (every derived group state does) costs no more than a short one.

#include "models/profile_config.h"
#include "models/record.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace tessarin {

class ProxyMembers {
public:
    using Table = std::vector<Proxy>;
    using value_type = Proxy;
    using size_type = std::size_t;
    // A place with this bit set is in the overlay table.
    static constexpr std::uint32_t kOverlaid = 1u << 31;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Proxy;
        using difference_type = std::ptrdiff_t;
        using pointer = const Proxy*;
        using reference = const Proxy&;

        const_iterator() = default;
        const_iterator(const Table* table, const Table* overlay, const std::uint32_t* moved, const std::uint32_t* at)
            : table_(table), overlay_(overlay), moved_(moved), at_(at) {}
        reference operator*() const { return entry(*at_); }
        pointer operator->() const { return &entry(*at_); }
        reference operator[](difference_type n) const { return entry(at_[n]); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        reference entry(std::uint32_t place) const { return resolve(table_, overlay_, moved_, place); }
        const Table* table_ = nullptr;
        const Table* overlay_ = nullptr;
        const std::uint32_t* moved_ = nullptr;
        const std::uint32_t* at_ = nullptr;
    };
    using iterator = const_iterator;

    ProxyMembers() = default;
    // Members with a table of their own, in this order.
    ProxyMembers(std::vector<Proxy> proxies);  // NOLINT(google-explicit-constructor): reads as the list it was
    ProxyMembers(std::initializer_list<Proxy> proxies) : ProxyMembers(std::vector<Proxy>(proxies)) {}
    // Places in a shared table; each must be inside it.
    ProxyMembers(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places);

    [[nodiscard]] std::size_t size() const { return places_ ? places_->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] const Proxy& operator[](std::size_t i) const { return at((*places_)[i]); }
    // The entry at a place, in the shared table or the overlay.
    [[nodiscard]] const Proxy& at(std::uint32_t place) const {
        return resolve(table_.get(), overlay_.get(), moved_ ? moved_->data() : nullptr, place);
    }
    [[nodiscard]] const Proxy& front() const { return (*this)[0]; }
    [[nodiscard]] const Proxy& back() const { return (*this)[size() - 1]; }
    [[nodiscard]] const_iterator begin() const { return {table_.get(), overlay_.get(), movedData(), places().data()}; }
    [[nodiscard]] const_iterator end() const {
        return {table_.get(), overlay_.get(), movedData(), places().data() + size()};
    }

    [[nodiscard]] const std::shared_ptr<const Table>& table() const { return table_; }
    [[nodiscard]] const std::vector<std::uint32_t>& places() const { return places_ ? *places_ : noPlaces(); }
    // Whether two lists read the very same places (copies of one list that
    // neither changed since).
    [[nodiscard]] bool sharesPlacesWith(const ProxyMembers& other) const { return places_ == other.places_; }
    // The same table with other places (a sorted or narrowed list).
    [[nodiscard]] ProxyMembers withPlaces(std::vector<std::uint32_t> places) const;
    // The same members with the shared table's entries that `moved` maps
    // (its place to an overlay place + 1; 0 for none; one per table entry)
    // read from `overlay`; for members that read no overlay yet. The places
    // stay shared: the map is applied as entries are read.
    [[nodiscard]] ProxyMembers overlaid(std::shared_ptr<const Table> overlay,
                                        std::shared_ptr<const std::vector<std::uint32_t>> moved) const;
    [[nodiscard]] std::vector<Proxy> toVector() const { return {begin(), end()}; }

    // Adds a member; the table is copied first when other lists share it.
    void push_back(Proxy proxy);
    void reserve(std::size_t n) { ownPlaces().reserve(n); }
    void clear() { places_.reset(); }

    friend bool operator==(const ProxyMembers& a, const ProxyMembers& b);

private:
    static const Proxy& resolve(const Table* table, const Table* overlay, const std::uint32_t* moved,
                                std::uint32_t place) {
        if (place & kOverlaid) return (*overlay)[place & ~kOverlaid];
        if (moved && moved[place]) return (*overlay)[moved[place] - 1];
        return (*table)[place];
    }
    [[nodiscard]] const std::uint32_t* movedData() const { return moved_ ? moved_->data() : nullptr; }

    using Places = std::vector<std::uint32_t>;
    static const Places& noPlaces();
    // The places to change: copied first when other lists share them.
    Places& ownPlaces();

    std::shared_ptr<const Table> table_;
    std::shared_ptr<const Table> overlay_;
    std::shared_ptr<Places> places_;  // null: no members
    std::shared_ptr<const std::vector<std::uint32_t>> moved_;  // table place -> overlay place + 1
    bool ownsTable_ = false;  // made here as a changeable table
};

template <>
struct JsonCodec<ProxyMembers> {
    static Json write(const ProxyMembers& members) {
        Json out = Json::array();
        for (const auto& proxy : members) out.push_back(toJson(proxy));
        return out;
    }
    static ProxyMembers read(const Json& j) { return JsonCodec<std::vector<Proxy>>::read(j); }
};

template <>
struct TextForm<ProxyMembers> {
    static void append(std::string& out, const ProxyMembers& members) { appendSequence(out, members, '[', ']'); }
};

template <>
struct HashOf<ProxyMembers> {
    static std::size_t hash(const ProxyMembers& members) { return hashSequence(members); }
};

}  // namespace tessarin
