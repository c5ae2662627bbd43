#include "models/proxy_members.h"

#include <algorithm>
#include <memory>

namespace tessarin {

ProxyMembers::ProxyMembers(std::vector<Proxy> proxies) {
    if (!proxies.empty()) {
        places_ = std::make_shared<Places>(proxies.size());
        for (std::size_t i = 0; i < places_->size(); ++i) (*places_)[i] = std::uint32_t(i);
    }
    table_ = std::make_shared<Table>(std::move(proxies));
    ownsTable_ = true;
}

ProxyMembers::ProxyMembers(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places)
    : table_(std::move(table)) {
    if (!table_) table_ = std::make_shared<const Table>();
    if (!places.empty()) places_ = std::make_shared<Places>(std::move(places));
}

const ProxyMembers::Places& ProxyMembers::noPlaces() {
    static const Places none;
    return none;
}

ProxyMembers::Places& ProxyMembers::ownPlaces() {
    if (!places_) places_ = std::make_shared<Places>();
    else if (places_.use_count() > 1) places_ = std::make_shared<Places>(*places_);
    return *places_;
}

ProxyMembers ProxyMembers::withPlaces(std::vector<std::uint32_t> places) const {
    ProxyMembers out(table_, std::move(places));
    out.overlay_ = overlay_;
    out.moved_ = moved_;
    return out;
}

ProxyMembers ProxyMembers::overlaid(std::shared_ptr<const Table> overlay,
                                    std::shared_ptr<const std::vector<std::uint32_t>> moved) const {
    ProxyMembers out = *this;
    out.ownsTable_ = false;
    out.overlay_ = std::move(overlay);
    out.moved_ = std::move(moved);
    return out;
}

void ProxyMembers::push_back(Proxy proxy) {
    // Copy-on-write: a table other lists read is never changed under them.
    std::shared_ptr<Table> own;
    if (ownsTable_ && table_.use_count() == 1) own = std::const_pointer_cast<Table>(table_);
    else own = std::make_shared<Table>(table_ ? *table_ : Table{});
    if (moved_) {
        // The table is this list's own now: the entries the map stood in for go into it.
        for (std::size_t place = 0; place < moved_->size() && place < own->size(); ++place)
            if ((*moved_)[place]) (*own)[place] = (*overlay_)[(*moved_)[place] - 1];
        moved_.reset();
    }
    own->push_back(std::move(proxy));
    ownPlaces().push_back(std::uint32_t(own->size() - 1));
    table_ = std::move(own);
    ownsTable_ = true;
}

namespace {

using Table = ProxyMembers::Table;
using Moves = std::vector<std::uint32_t>;

// Where a list's places lead: its table, and the overlay with its map.
struct Source {
    const std::shared_ptr<const Table>& table;
    const std::shared_ptr<const Table>& overlay;
    const std::shared_ptr<const Moves>& moved;
};

// One object of a kept comparison: held weakly, so a freed one never
// matches a new one made at the same address.
struct Held {
    const void* raw = nullptr;
    std::weak_ptr<const void> weak;
    template <typename T>
    void hold(const std::shared_ptr<const T>& p) {
        raw = p.get();
        weak = p;
    }
    template <typename T>
    [[nodiscard]] bool is(const std::shared_ptr<const T>& p) const {
        return raw == p.get() && (!raw || !weak.expired());
    }
};

// The table places at which two sources read different entries. Every group
// of one answer shares its sources, so comparing two answers' groups asks
// for the same pair again for each group, and each of several holders
// compares the same answers: the last few pairs are kept. A new answer
// after a choice differs from the last in a group's selection only; with the
// differences known, a group is compared by its places alone.
struct SourceDiff {
    Held a[3];
    Held b[3];
    std::size_t size = 0;
    std::vector<std::uint64_t> bits;  // one per table place
    bool any = false;
    bool overlaysEqual = false;

    [[nodiscard]] bool matches(const Source& x, const Source& y) const {
        return a[0].is(x.table) && a[1].is(x.overlay) && a[2].is(x.moved) && b[0].is(y.table) &&
               b[1].is(y.overlay) && b[2].is(y.moved) && x.table->size() == size;
    }
    [[nodiscard]] bool differsAt(std::uint32_t place) const { return (bits[place >> 6] >> (place & 63)) & 1u; }
};

const Proxy& entryOf(const Source& s, std::uint32_t place) {
    if (place & ProxyMembers::kOverlaid) return (*s.overlay)[place & ~ProxyMembers::kOverlaid];
    if (s.moved && (*s.moved)[place]) return (*s.overlay)[(*s.moved)[place] - 1];
    return (*s.table)[place];
}

bool sameOverlay(const std::shared_ptr<const Table>& a, const std::shared_ptr<const Table>& b) {
    return a == b || (a && b && *a == *b);
}

// The differences of two sources over tables of one size, found once.
const SourceDiff& diffOf(const Source& x, const Source& y) {
    constexpr std::size_t kKept = 4;
    thread_local SourceDiff kept[kKept];
    thread_local std::size_t next = 0;
    for (const SourceDiff& d : kept)
        if (d.matches(x, y)) return d;
    SourceDiff& d = kept[next];
    next = (next + 1) % kKept;
    d.a[0].hold(x.table);
    d.a[1].hold(x.overlay);
    d.a[2].hold(x.moved);
    d.b[0].hold(y.table);
    d.b[1].hold(y.overlay);
    d.b[2].hold(y.moved);
    d.size = x.table->size();
    d.bits.assign((d.size + 63) / 64, 0);
    d.any = false;
    d.overlaysEqual = sameOverlay(x.overlay, y.overlay);
    for (std::uint32_t place = 0; place < d.size; ++place) {
        const Proxy& p = entryOf(x, place);
        const Proxy& q = entryOf(y, place);
        if (&p == &q || p == q) continue;
        d.bits[place >> 6] |= std::uint64_t(1) << (place & 63);
        d.any = true;
    }
    return d;
}

}  // namespace

bool operator==(const ProxyMembers& a, const ProxyMembers& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    const bool samePlaces = a.places_ == b.places_ || *a.places_ == *b.places_;
    if (samePlaces && a.table_ == b.table_ && a.overlay_ == b.overlay_ && a.moved_ == b.moved_) return true;
    // The same places in tables of one size: equal unless a place leads to
    // entries that differ.
    if (samePlaces && a.table_ && b.table_ && a.table_->size() == b.table_->size()) {
        const Source x{a.table_, a.overlay_, a.moved_};
        const Source y{b.table_, b.overlay_, b.moved_};
        const SourceDiff& diff = diffOf(x, y);
        if (!diff.any && diff.overlaysEqual) return true;
        for (const std::uint32_t place : *a.places_) {
            if (place & ProxyMembers::kOverlaid) {
                if (!diff.overlaysEqual && !(entryOf(x, place) == entryOf(y, place))) return false;
            } else if (diff.differsAt(place)) {
                return false;
            }
        }
        return true;
    }
    return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tessarin
