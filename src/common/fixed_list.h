#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace tessarin {

// A list that keeps only its newest items: the state of the log, request and
// traffic views. A capacity of 0 keeps everything. Holders never change the
// list they published: they take copyWith(), add to the copy and publish it.
//
// Copies share their items: a copy is a window on a store that only ever
// grows at its end, so copying and adding cost the same whatever the
// capacity (a log taking thousands of lines a second copies no list). A copy
// that adds where another already added takes its own store first. Copies
// that share a store are used on one thread.
template <typename T>
class FixedList {
    struct Store {
        std::deque<T> items;
        std::uint64_t first = 0;  // the sequence number of items.front()
        [[nodiscard]] std::uint64_t tip() const { return first + items.size(); }
    };

public:
    // The items of one list, oldest first, without copying them.
    class Window {
    public:
        // Points into the store itself, so it outlives the window it came from.
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = T;
            using difference_type = std::ptrdiff_t;
            using pointer = const T*;
            using reference = const T&;
            const_iterator() = default;
            const_iterator(const Store* store, std::size_t at) : store_(store), at_(at) {}
            reference operator*() const { return store_->items[at_]; }
            pointer operator->() const { return &store_->items[at_]; }
            const_iterator& operator++() { ++at_; return *this; }
            const_iterator operator++(int) { auto old = *this; ++at_; return old; }
            const_iterator& operator--() { --at_; return *this; }
            const_iterator& operator+=(difference_type n) { at_ = std::size_t(difference_type(at_) + n); return *this; }
            const_iterator operator+(difference_type n) const { auto out = *this; out += n; return out; }
            const_iterator operator-(difference_type n) const { auto out = *this; out += -n; return out; }
            difference_type operator-(const const_iterator& other) const { return difference_type(at_) - difference_type(other.at_); }
            reference operator[](difference_type n) const { return store_->items[std::size_t(difference_type(at_) + n)]; }
            bool operator==(const const_iterator& other) const { return at_ == other.at_; }
            bool operator!=(const const_iterator& other) const { return at_ != other.at_; }
            bool operator<(const const_iterator& other) const { return at_ < other.at_; }

        private:
            const Store* store_ = nullptr;
            std::size_t at_ = 0;  // index into the store's items
        };

        Window(const Store* store, std::uint64_t begin, std::size_t size) : store_(store), begin_(begin), size_(size) {}
        [[nodiscard]] const T& operator[](std::size_t index) const {
            return store_->items[std::size_t(begin_ - store_->first) + index];
        }
        [[nodiscard]] std::size_t size() const { return size_; }
        [[nodiscard]] bool empty() const { return size_ == 0; }
        [[nodiscard]] const_iterator begin() const { return {store_, std::size_t(begin_ - store_->first)}; }
        [[nodiscard]] const_iterator end() const { return {store_, std::size_t(begin_ - store_->first) + size_}; }

    private:
        const Store* store_;
        std::uint64_t begin_;
        std::size_t size_;
    };

    explicit FixedList(std::size_t capacity, std::vector<T> list = {})
        : capacity_(capacity), store_(std::make_shared<Store>()) {
        if (capacity_ != 0 && list.size() > capacity_)
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - capacity_));
        store_->items.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        end_ = store_->tip();
    }

    void add(T item) {
        const bool shared = store_.use_count() > 1;
        if (end_ != store_->tip()) {
            // Another copy added past this one's end: a store of its own, or
            // the other's items dropped when none sees them any more.
            if (shared) ownStore();
            else store_->items.erase(store_->items.begin() + std::ptrdiff_t(end_ - store_->first), store_->items.end());
        } else if (shared && capacity_ != 0 && store_->items.size() > 2 * capacity_ + 64) {
            // The shared store has grown well past what any list keeps.
            ownStore();
        }
        store_->items.push_back(std::move(item));
        ++end_;
        if (capacity_ != 0 && end_ - begin_ > capacity_) begin_ = end_ - capacity_;
        if (store_.use_count() == 1) {
            // Nobody else sees the items before the window: they go.
            while (store_->first < begin_) {
                store_->items.pop_front();
                ++store_->first;
            }
        }
    }
    void clear() {
        store_ = std::make_shared<Store>();
        begin_ = end_ = 0;
    }

    // A copy of the items, oldest first.
    [[nodiscard]] std::vector<T> list() const {
        const Window w = items();
        return std::vector<T>(w.begin(), w.end());
    }
    // The items without copying, for reading, while this list lives unchanged.
    [[nodiscard]] const Window items() const { return Window(store_.get(), begin_, size()); }
    [[nodiscard]] FixedList copyWith() const { return *this; }

    [[nodiscard]] const T& operator[](std::size_t index) const { return items()[index]; }
    [[nodiscard]] std::size_t size() const { return std::size_t(end_ - begin_); }
    [[nodiscard]] bool empty() const { return end_ == begin_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    // The same window of the same store: equal without looking at the items.
    [[nodiscard]] bool sameItems(const FixedList& other) const {
        return store_ == other.store_ && begin_ == other.begin_ && end_ == other.end_;
    }

    bool operator==(const FixedList& other) const {
        if (capacity_ != other.capacity_ || size() != other.size()) return false;
        if (sameItems(other)) return true;
        const Window a = items();
        const Window b = other.items();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a[i] == b[i])) return false;
        }
        return true;
    }

private:
    void ownStore() {
        auto own = std::make_shared<Store>();
        const Window w = items();
        own->items.assign(w.begin(), w.end());
        own->first = begin_;
        store_ = std::move(own);
    }

    std::size_t capacity_;
    std::shared_ptr<Store> store_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
};

}  // namespace tessarin
