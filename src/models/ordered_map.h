/*
 * Stores entries in a vector in insertion order. OrderedMap adds a hash index from key to position
 * once it holds 16 entries; findMutable serves the lookups of set, find, contains and equality,
 * while set and remove keep the index in step with the vector. OrderedSet has no index and scans
 * its vector. The JsonCodec, TextForm and HashOf specialisations work through the public members.
 */
#pragma once

// OrderedMap: a text-keyed map that keeps insertion order, for maps whose order reaches a
// file or the core (hosts, nameserver policies). Equality ignores the order,
// as for any map; iteration and JSON follow it. OrderedSet: the same for a
// set (each item once, in the order first added).

#include "models/record.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessarin {

template <typename V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    // A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives a=3, b=2.
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& [k, v] : items) set(k, v);
    }

    // Replaces the value of a present key in place, else appends.
    void set(const std::string& key, V value) {
        if (V* existing = findMutable(key)) {
            *existing = std::move(value);
            return;
        }
        items_.emplace_back(key, std::move(value));
        // A non-empty index_ means one is in use. The 16th append builds it over positions 0 to
        // 15, and the 17th adds position 16.
        if (!index_.empty()) index_.emplace(key, items_.size() - 1);
        else if (items_.size() >= kIndexFrom) rebuildIndex();
    }
    bool remove(const std::string& key) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.first == key; });
        if (it == items_.end()) return false;
        items_.erase(it);
        // Erasing shifts every later position down by one, so the old index is void. Going from 16
        // items to 15 leaves it empty, and lookups scan again.
        index_.clear();
        if (items_.size() >= kIndexFrom) rebuildIndex();
        return true;
    }
    // findMutable changes nothing itself, so the cast leaves a const map as it was. The pointer is
    // null for an absent key and may dangle after a later set or remove.
    [[nodiscard]] const V* find(const std::string& key) const {
        return const_cast<OrderedMap*>(this)->findMutable(key);
    }
    [[nodiscard]] bool contains(const std::string& key) const { return find(key) != nullptr; }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    // Keys are unique on both sides, so with equal sizes it is enough to find each of our keys
    // there with an equal value.
    bool operator==(const OrderedMap& other) const {
        if (items_.size() != other.items_.size()) return false;
        for (const auto& [k, v] : items_) {
            const V* theirs = other.find(k);
            if (!theirs || !(*theirs == v)) return false;
        }
        return true;
    }

private:
    // Small maps are searched directly; large ones (a core's proxy list) by hash.
    static constexpr std::size_t kIndexFrom = 16;

    // Relies on index_ being either empty or complete: a key missing from a non-empty index counts
    // as absent without a scan.
    V* findMutable(const std::string& key) {
        if (!index_.empty()) {
            const auto it = index_.find(key);
            return it == index_.end() ? nullptr : &items_[it->second].second;
        }
        for (auto& item : items_) {
            if (item.first == key) return &item.second;
        }
        return nullptr;
    }
    void rebuildIndex() {
        index_.clear();
        index_.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
    }

    std::vector<value_type> items_;
    // Holds positions rather than pointers, so it survives reallocation of items_ and copying of
    // the map.
    std::unordered_map<std::string, std::size_t> index_;
};

template <typename V>
struct JsonCodec<OrderedMap<V>> {
    static Json write(const OrderedMap<V>& m) {
        Json out = Json::object();
        for (const auto& [k, v] : m) out[k] = JsonCodec<V>::write(v);
        return out;
    }
    static OrderedMap<V> read(const Json& j) {
        if (!j.is_object()) detail::wrongType("a map", j);
        OrderedMap<V> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                out.set(it.key(), JsonCodec<V>::read(it.value()));
            } catch (const std::exception& e) {
                // Adds the key to the message, so nested maps build up the path to the bad value.
                // Any standard exception becomes a JsonDecodeError.
                throw JsonDecodeError(detail::joinPath(it.key(), e.what()));
            }
        }
        return out;
    }
};

template <typename V>
struct TextForm<OrderedMap<V>> {
    // An empty map gives {}; keys are written as they are, without quotes.
    static void append(std::string& out, const OrderedMap<V>& m) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) out += ", ";
            first = false;
            out += k;
            out += ": ";
            appendText(out, v);
        }
        out += '}';
    }
};

// Order-independent, to agree with equality.
template <typename V>
struct HashOf<OrderedMap<V>> {
    static std::size_t hash(const OrderedMap<V>& m) {
        std::size_t sum = m.size();
        for (const auto& [k, v] : m) {
            // Key and value are mixed into one seed before summing, so that the pairing counts;
            // addition then makes the order irrelevant, even when the sum wraps.
            std::size_t seed = hashOf(k);
            hashCombine(seed, hashOf(v));
            sum += seed;
        }
        return sum;
    }
};

// Compares items with == alone, so insert, remove and contains are linear: adding 1,000 distinct
// items takes 499,500 comparisons.
template <typename T>
class OrderedSet {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> items) {
        for (const auto& item : items) insert(item);
    }

    // False when the item was already there.
    bool insert(T item) {
        if (contains(item)) return false;
        items_.push_back(std::move(item));
        return true;
    }
    bool remove(const T& item) {
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }
    [[nodiscard]] bool contains(const T& item) const {
        return std::find(items_.begin(), items_.end(), item) != items_.end();
    }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    [[nodiscard]] const std::vector<T>& items() const { return items_; }

    bool operator==(const OrderedSet& other) const {
        if (items_.size() != other.items_.size()) return false;
        for (const auto& item : items_) {
            if (!other.contains(item)) return false;
        }
        return true;
    }

private:
    std::vector<T> items_;
};

template <typename T>
struct JsonCodec<OrderedSet<T>> {
    static Json write(const OrderedSet<T>& s) { return JsonCodec<std::vector<T>>::write(s.items()); }
    static OrderedSet<T> read(const Json& j) {
        OrderedSet<T> out;
        // The temporary vector lives until the loop ends, so its items can be moved out. Repeats
        // are dropped: 1, 2, 1 reads as 1, 2.
        for (auto& item : JsonCodec<std::vector<T>>::read(j)) out.insert(std::move(item));
        return out;
    }
};

template <typename T>
struct TextForm<OrderedSet<T>> {
    static void append(std::string& out, const OrderedSet<T>& s) { appendSequence(out, s, '{', '}'); }
};

template <typename T>
struct HashOf<OrderedSet<T>> {
    static std::size_t hash(const OrderedSet<T>& s) {
        // A plain sum gives equal sets the same hash whatever their order.
        std::size_t sum = s.size();
        for (const auto& item : s) sum += hashOf(item);
        return sum;
    }
};

}  // namespace tessarin
