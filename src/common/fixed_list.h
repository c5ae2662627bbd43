#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tessarin {

// A list that keeps only its newest items: the state of the log, request and
// traffic views. A capacity of 0 keeps everything. Holders never change the
// list they published: they take copyWith(), add to the copy and publish it.
template <typename T>
class FixedList {
public:
    explicit FixedList(std::size_t capacity, std::vector<T> list = {}) : capacity_(capacity), list_(std::move(list)) {
        truncate();
    }

    void add(T item) {
        list_.push_back(std::move(item));
        truncate();
    }
    void clear() { list_.clear(); }

    // A copy of the items, oldest first.
    [[nodiscard]] std::vector<T> list() const { return list_; }
    // The items without copying, for reading.
    [[nodiscard]] const std::vector<T>& items() const { return list_; }
    [[nodiscard]] FixedList copyWith() const { return *this; }

    [[nodiscard]] const T& operator[](std::size_t index) const { return list_[index]; }
    [[nodiscard]] std::size_t size() const { return list_.size(); }
    [[nodiscard]] bool empty() const { return list_.empty(); }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }

    bool operator==(const FixedList&) const = default;

private:
    void truncate() {
        if (capacity_ != 0 && list_.size() > capacity_) {
            list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(list_.size() - capacity_));
        }
    }

    std::size_t capacity_;
    std::vector<T> list_;
};

}  // namespace tessarin
