#include "models/proxy_members.h"

#include <algorithm>
#include <memory>

namespace tessarin {

ProxyMembers::ProxyMembers(std::vector<Proxy> proxies) {
    places_.resize(proxies.size());
    for (std::size_t i = 0; i < places_.size(); ++i) places_[i] = std::uint32_t(i);
    table_ = std::make_shared<Table>(std::move(proxies));
    ownsTable_ = true;
}

ProxyMembers::ProxyMembers(std::shared_ptr<const Table> table, std::vector<std::uint32_t> places)
    : table_(std::move(table)), places_(std::move(places)) {
    if (!table_) table_ = std::make_shared<const Table>();
}

ProxyMembers ProxyMembers::withPlaces(std::vector<std::uint32_t> places) const {
    ProxyMembers out(table_, std::move(places));
    out.overlay_ = overlay_;
    return out;
}

ProxyMembers ProxyMembers::overlaid(std::shared_ptr<const Table> overlay, const std::vector<std::uint32_t>& moved) const {
    std::vector<std::uint32_t> places = places_;
    for (auto& place : places)
        if (!(place & kOverlaid) && moved[place]) place = kOverlaid | (moved[place] - 1);
    ProxyMembers out(table_, std::move(places));
    out.overlay_ = std::move(overlay);
    return out;
}

void ProxyMembers::push_back(Proxy proxy) {
    // Copy-on-write: a table other lists read is never changed under them.
    std::shared_ptr<Table> own;
    if (ownsTable_ && table_.use_count() == 1) own = std::const_pointer_cast<Table>(table_);
    else own = std::make_shared<Table>(table_ ? *table_ : Table{});
    own->push_back(std::move(proxy));
    places_.push_back(std::uint32_t(own->size() - 1));
    table_ = std::move(own);
    ownsTable_ = true;
}

namespace {

// Every group of one answer shares its table and its overlay, so comparing
// two answers' groups compares the same two tables again for each group:
// the last pair found equal is kept (weakly, so a freed table never matches
// a new one), one for tables and one for overlays.
struct EqualTables {
    std::weak_ptr<const ProxyMembers::Table> a, b;
};

bool tablesEqual(const std::shared_ptr<const ProxyMembers::Table>& a,
                 const std::shared_ptr<const ProxyMembers::Table>& b, EqualTables& last) {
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
    thread_local EqualTables tables;
    thread_local EqualTables overlays;
    if (a.places_ == b.places_ && tablesEqual(a.overlay_, b.overlay_, overlays) &&
        tablesEqual(a.table_, b.table_, tables))
        return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tessarin
