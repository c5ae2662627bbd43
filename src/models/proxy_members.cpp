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

// Every group of one answer shares its table, its overlay and its overlay's
// map, so comparing two answers' groups compares the same two of each again
// for each group: the last pair found equal is kept (weakly, so a freed one
// never matches a new one), one pair for each.
template <typename T>
struct EqualPair {
    std::weak_ptr<const T> a, b;
};

template <typename T>
bool sharedEqual(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b, EqualPair<T>& last) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (last.a.lock() == a && last.b.lock() == b) return true;
    if (*a != *b) return false;
    last = {a, b};
    return true;
}

}  // namespace

bool operator==(const ProxyMembers& a, const ProxyMembers& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    thread_local EqualPair<ProxyMembers::Table> tables;
    thread_local EqualPair<ProxyMembers::Table> overlays;
    thread_local EqualPair<std::vector<std::uint32_t>> moves;
    const bool samePlaces = a.places_ == b.places_ || *a.places_ == *b.places_;
    if (samePlaces && sharedEqual(a.moved_, b.moved_, moves) && sharedEqual(a.overlay_, b.overlay_, overlays) &&
        sharedEqual(a.table_, b.table_, tables))
        return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tessarin
