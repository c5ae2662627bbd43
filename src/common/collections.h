#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tessarin {

struct ListExt {
    // Drops the oldest items in place so at most `capacity` remain (0: no limit).
    template <typename T>
    static void truncate(std::vector<T>& list, std::size_t capacity) {
        if (capacity != 0 && list.size() > capacity) {
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - capacity));
        }
    }

    // A copy with the first item passing `test` replaced by `item`; when none
    // passes, `item` goes first.
    template <typename T, typename Test>
    [[nodiscard]] static std::vector<T> copyAndPut(const std::vector<T>& list, const T& item, Test&& test) {
        std::vector<T> out = list;
        const auto it = std::find_if(out.begin(), out.end(), std::forward<Test>(test));
        if (it != out.end()) *it = item;
        else out.insert(out.begin(), item);
        return out;
    }

    template <typename T>
    [[nodiscard]] static T safeLast(const std::vector<T>& list, T fallback) {
        return list.empty() ? std::move(fallback) : list.back();
    }

    // Consecutive lists of `size` items (100 by default), the last holding the rest.
    template <typename T>
    [[nodiscard]] static std::vector<std::vector<T>> batch(const std::vector<T>& list, std::size_t size = 100) {
        std::vector<std::vector<T>> out;
        for (std::size_t i = 0; i < list.size(); i += size) {
            out.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(i),
                             list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), i + size)));
        }
        return out;
    }
};

struct SetExt {
    template <typename T>
    static void addOrRemove(std::set<T>& set, const T& item) {
        if (!set.erase(item)) set.insert(item);
    }
};

struct MapExt {
    // The value under `key`, computed and stored first when there is none.
    template <typename K, typename V, typename Compute>
    static V& updateCacheValue(std::map<K, V>& map, const K& key, Compute&& compute) {
        auto it = map.find(key);
        if (it == map.end()) it = map.emplace(key, compute()).first;
        return it->second;
    }
    template <typename K, typename V, typename Compute>
    static V& updateCacheValue(std::map<K, std::optional<V>>& map, const K& key, Compute&& compute) {
        auto& slot = map[key];
        if (!slot) slot = compute();
        return *slot;
    }
};

struct DoubleListExt {
    // For an ascending list: -1 below the first value (or when empty), the last
    // index at or above the last value, else i with list[i] <= x < list[i+1].
    [[nodiscard]] static int findInterval(const std::vector<double>& list, double x) {
        if (list.empty() || x < list.front()) return -1;
        if (x >= list.back()) return static_cast<int>(list.size()) - 1;
        std::size_t low = 0;
        std::size_t high = list.size() - 1;  // list[low] <= x < list[high]
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            if (list[mid] <= x) low = mid;
            else high = mid;
        }
        return static_cast<int>(low);
    }
};

// The iterable helpers build their results at once: every caller consumes
// the whole sequence right away.
struct IterableExt {
    template <typename T>
    [[nodiscard]] static std::vector<T> separated(const std::vector<T>& items, const T& separator) {
        std::vector<T> out;
        out.reserve(items.empty() ? 0 : items.size() * 2 - 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out.push_back(separator);
            out.push_back(items[i]);
        }
        return out;
    }

    template <typename T>
    [[nodiscard]] static std::vector<std::vector<T>> chunks(const std::vector<T>& items, std::size_t size) {
        return ListExt::batch(items, size == 0 ? 1 : size);
    }

    // At most `length` items of the source, then filler(i) for each missing i.
    template <typename T, typename Filler>
    [[nodiscard]] static std::vector<T> fill(const std::vector<T>& items, std::size_t length, Filler&& filler) {
        std::vector<T> out(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(length, items.size())));
        for (std::size_t i = out.size(); i < length; ++i) out.push_back(filler(i));
        return out;
    }
};

}  // namespace tessarin
