#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::core {

// Names (views that outlive it) mapped to numbers, in one open-addressed
// table: listing tens of thousands of proxies allocates once, not once per
// name. restart() empties it in constant time, so one table serves group
// after group.
class NameIndex {
public:
    // Empties the table and makes room for at most `names` entries.
    void restart(std::size_t names) {
        std::size_t capacity = 16;
        while (capacity - capacity / 3 < names) capacity *= 2;  // at most two thirds full
        if (capacity > slots_.size() || ++stamp_ == 0) {
            slots_.assign(capacity, Slot{});
            stamp_ = 1;
        }
        room_ = slots_.size() - slots_.size() / 3;
    }

    // The number of the name, and whether it was added now (with `value`).
    std::pair<std::size_t, bool> emplace(std::string_view name, std::uint32_t value) {
        if (room_ == 0) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.stamp != stamp_) {
                slot = {name, value, stamp_};
                --room_;
                return {value, true};
            }
            if (slot.name == name) return {slot.value, false};
        }
    }

private:
    struct Slot {
        std::string_view name;
        std::uint32_t value = 0;
        std::uint32_t stamp = 0;  // the slot is taken only with the current stamp
    };

    // More names came than restart() was told: the live ones move to a table
    // twice the size.
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        const std::uint32_t live = stamp_;
        slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        stamp_ = 1;
        room_ = slots_.size() - slots_.size() / 3;
        for (const Slot& slot : old)
            if (slot.stamp == live) emplace(slot.name, slot.value);
    }

    std::vector<Slot> slots_;
    std::uint32_t stamp_ = 0;
    std::size_t room_ = 0;
};

}  // namespace tessarin::core
