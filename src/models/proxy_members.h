#pragma once

// A group's members as places in a proxy table that every group of one core
// answer shares: with twenty groups that each list every proxy, each proxy
// is still stored once, and a member costs four bytes.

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

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Proxy;
        using difference_type = std::ptrdiff_t;
        using pointer = const Proxy*;
        using reference = const Proxy&;

        const_iterator() = default;
        const_iterator(const Table* table, const std::uint32_t* at) : table_(table), at_(at) {}
        reference operator*() const { return (*table_)[*at_]; }
        pointer operator->() const { return &(*table_)[*at_]; }
        reference operator[](difference_type n) const { return (*table_)[at_[n]]; }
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
        const Table* table_ = nullptr;
        const std::uint32_t* at_ = nullptr;
    };
    using iterator = const_iterator;

    ProxyMembers() = default;
    // Members with a table of their own, in this order.
    ProxyMembers(std::vector<Proxy> proxies);  // NOLINT(google-explicit-constructor): reads as the list it was
    ProxyMembers(std::initializer_list<Proxy> proxies) : ProxyMembers(std::vector<Proxy>(proxies)) {}
    // Places in a shared table; each must be inside it.
    ProxyMembers(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places);

    [[nodiscard]] std::size_t size() const { return places_.size(); }
    [[nodiscard]] bool empty() const { return places_.empty(); }
    [[nodiscard]] const Proxy& operator[](std::size_t i) const { return (*table_)[places_[i]]; }
    [[nodiscard]] const Proxy& front() const { return (*this)[0]; }
    [[nodiscard]] const Proxy& back() const { return (*this)[size() - 1]; }
    [[nodiscard]] const_iterator begin() const { return {table_.get(), places_.data()}; }
    [[nodiscard]] const_iterator end() const { return {table_.get(), places_.data() + places_.size()}; }

    [[nodiscard]] const std::shared_ptr<const Table>& table() const { return table_; }
    [[nodiscard]] const std::vector<std::uint32_t>& places() const { return places_; }
    // The same table with other places (a sorted or narrowed list).
    [[nodiscard]] ProxyMembers withPlaces(std::vector<std::uint32_t> places) const { return {table_, std::move(places)}; }
    [[nodiscard]] std::vector<Proxy> toVector() const { return {begin(), end()}; }

    // Adds a member; the table is copied first when other lists share it.
    void push_back(Proxy proxy);
    void reserve(std::size_t n) { places_.reserve(n); }
    void clear() { places_.clear(); }

    friend bool operator==(const ProxyMembers& a, const ProxyMembers& b);

private:
    std::shared_ptr<const Table> table_;
    std::vector<std::uint32_t> places_;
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
