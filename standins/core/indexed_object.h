#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::core {

// The object type of the core's JSON values: keys stay in the order they were
// added, as in a plain ordered map, but a mapping with many keys also keeps a
// hash index of their places, so adding or finding a key does not scan every
// key before it (one mapping of thousands of keys took quadratic time).
// Small objects, nearly all of them, are scanned as before and carry no index.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedObject : std::vector<std::pair<const Key, T>, Allocator> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    IndexedObject() noexcept(noexcept(Container())) : Container{} {}
    explicit IndexedObject(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
    template <class It>
    IndexedObject(It first, It last, const Allocator& alloc = Allocator()) : Container{first, last, alloc} {
        reindex();
    }
    IndexedObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Container{init, alloc} {
        reindex();
    }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
        return add(std::forward<KeyType>(key), std::move(t));
    }
    std::pair<iterator, bool> emplace(const key_type& key, T&& t) { return add(key, std::move(t)); }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    const T& operator[](const key_type& key) const { return at(key); }
    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    template <class KeyType>
    T& at(const KeyType& key) {
        auto it = find(key);
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }
    template <class KeyType>
    const T& at(const KeyType& key) const {
        auto it = find(key);
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }

    template <class KeyType>
    iterator find(const KeyType& key) {
        const std::size_t at = place(std::string_view(key));
        return at == npos ? this->end() : this->begin() + std::ptrdiff_t(at);
    }
    template <class KeyType>
    const_iterator find(const KeyType& key) const {
        const std::size_t at = place(std::string_view(key));
        return at == npos ? this->end() : this->begin() + std::ptrdiff_t(at);
    }
    template <class KeyType>
    size_type count(const KeyType& key) const {
        return find(key) == this->end() ? 0 : 1;
    }

    template <class KeyType, nlohmann::detail::enable_if_t<
                                 nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    size_type erase(KeyType&& key) {
        return eraseKey(key);
    }
    size_type erase(const key_type& key) { return eraseKey(key); }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        // The keys are const, so the later entries are rebuilt in place, as
        // the plain ordered map does.
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(this->begin(), first);
        for (auto it = first; std::next(it, removed) != this->end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(this->size() - static_cast<size_type>(removed));
        reindex();  // every later place moved
        return this->begin() + offset;
    }

    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type& value) {
        const std::string_view name(value.first);
        if (const std::size_t at = place(name); at != npos) return {this->begin() + std::ptrdiff_t(at), false};
        Container::push_back(value);
        added();
        return {std::prev(this->end()), true};
    }
    template <typename InputIt,
              typename = std::enable_if_t<std::is_convertible_v<
                  typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

    void clear() noexcept {
        Container::clear();
        slots_.clear();
        indexed_ = 0;
    }

    // Objects with at most this many keys are scanned; larger ones are indexed.
    static constexpr std::size_t kScanned = 12;

private:
    static constexpr std::size_t npos = std::size_t(-1);

    template <class KeyType>
    std::pair<iterator, bool> add(KeyType&& key, T&& t) {
        if (const std::size_t at = place(std::string_view(key)); at != npos)
            return {this->begin() + std::ptrdiff_t(at), false};
        Container::emplace_back(std::forward<KeyType>(key), std::move(t));
        added();
        return {std::prev(this->end()), true};
    }

    template <class KeyType>
    size_type eraseKey(const KeyType& key) {
        auto it = find(key);
        if (it == this->end()) return 0;
        erase(it);
        return 1;
    }
    // A slot holds a place plus one (0: empty) in its low half and the high
    // bits of the key's hash in its upper half, so most probes that miss never
    // compare texts.
    using Slot = std::uint64_t;

    std::string_view keyAt(std::size_t i) const { return std::string_view(Container::operator[](i).first); }
    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
    static std::uint32_t tagOf(std::size_t hash) { return std::uint32_t(std::uint64_t(hash) >> 32); }

    // Small objects are scanned without hashing. Only an index that covers
    // every key is used; entries added past it (never through this type's
    // own calls) fall back to the scan.
    std::size_t place(std::string_view name) const {
        if (slots_.empty() || indexed_ != this->size()) {
            for (std::size_t i = 0; i < this->size(); ++i)
                if (keyAt(i) == name) return i;
            return npos;
        }
        return linked(name, hashOf(name));
    }

    std::size_t linked(std::string_view name, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot slot = slots_[at];
            const auto index = std::uint32_t(slot);
            if (index == 0) return npos;
            if (std::uint32_t(slot >> 32) == tagOf(hash) && keyAt(index - 1) == name)
                return index - 1;
        }
    }

    void link(std::size_t index, std::size_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (std::uint32_t(slots_[at]) != 0) at = (at + 1) & mask;
        slots_[at] = Slot(tagOf(hash)) << 32 | Slot(index + 1);
    }

    // After an entry was appended.
    void added() {
        if (this->size() <= kScanned) return;
        if (slots_.empty() || indexed_ + 1 != this->size() || this->size() * 2 > slots_.size()) {
            reindex();
            return;
        }
        link(this->size() - 1, hashOf(keyAt(this->size() - 1)));
        indexed_ = this->size();
    }

    void reindex() {
        slots_.clear();
        indexed_ = 0;
        if (this->size() <= kScanned) return;
        std::size_t capacity = 64;
        while (capacity < this->size() * 4) capacity *= 2;  // at most half full until the next growth
        slots_.assign(capacity, 0);
        // The first of a key wins, as the scan finds it.
        for (std::size_t i = 0; i < this->size(); ++i) {
            const std::string_view name = keyAt(i);
            const std::size_t hash = hashOf(name);
            if (linked(name, hash) == npos) link(i, hash);
        }
        indexed_ = this->size();
    }

    std::vector<Slot> slots_;
    std::size_t indexed_ = 0;  // how many entries the slots cover
};

}  // namespace tessarin::core
