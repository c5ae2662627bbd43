/*
 * Lays out profile cards in equal columns and keeps widgets only for the rows near the visible
 * area. Setters and resizes lead to place(), which takes row positions from measure(), reuses or
 * builds the cards in range and drops the rest. Heights come from sample cards cached by kind and
 * width, so the total height is known without building every card.
 */
#include "views/profiles/profile_grid.h"

#include "views/profiles/profile_item.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tessarin {
namespace {

// Cards this far outside the visible part are built too, so a scroll by a
// screen never shows a gap.
constexpr double kOverscanScreens = 1.0;
// Without a visible part (not shown yet) the first screen is guessed.
constexpr int kFirstScreen = 1080;

}  // namespace

ProfileGrid::ProfileGrid(Builder builder, QWidget* parent) : QWidget(parent), builder_(std::move(builder)) {}

void ProfileGrid::setProfiles(std::vector<Profile> profiles, std::optional<std::int64_t> currentProfileId) {
    profiles_ = std::move(profiles);
    current_ = currentProfileId;
    // Points into profiles_, so it is filled after the move and used only within this call.
    std::map<std::int64_t, const Profile*> byId;
    for (const auto& p : profiles_) byId.emplace(p.id, &p);
    for (auto it = cards_.begin(); it != cards_.end();) {
        auto found = byId.find(it->first);
        // A card is dropped if it was destroyed elsewhere, if its id is gone or if its profile
        // changed. place() builds it again if its row is in range.
        if (!it->second || found == byId.end() || !(it->second->profile() == *found->second)) {
            if (it->second) it->second->deleteLater(), it->second->hide();
            it = cards_.erase(it);
        } else {
            it->second->setCurrentProfileId(current_);
            ++it;
        }
    }
    updateGeometry();
    // Called directly, since a new list need not change the widget's size and so may bring no
    // resize event.
    place();
}

void ProfileGrid::setColumns(int columns) {
    // At least one column, because widths and row counts are divided by it.
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    updateGeometry();
    place();
}

void ProfileGrid::setSpacing(double spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    updateGeometry();
    place();
}

void ProfileGrid::setVisibleArea(const QRect& area) {
    if (area == visible_) return;
    visible_ = area;
    place();
}

ProfileItem* ProfileGrid::itemFor(std::int64_t id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.data();
}

std::vector<ProfileItem*> ProfileGrid::items() const {
    std::vector<ProfileItem*> out;
    for (const auto& p : profiles_) {
        if (auto* card = itemFor(p.id)) out.push_back(card);
    }
    return out;
}

// Must tell apart what changes a card's height: 0 is a file, 1 a subscription without a usable
// total, 2 one with a total.
int ProfileGrid::kindOf(const Profile& profile) const {
    if (profile.type() == ProfileType::file) return 0;
    return profile.subscriptionInfo && profile.subscriptionInfo->total != 0 ? 2 : 1;
}

// The gaps are taken off first and the rest is rounded down, so a row does not outgrow the grid:
// 400 wide with 3 columns and a spacing of 14 gives (400 - 28) / 3 = 124.
int ProfileGrid::cardWidth(int width) const {
    const double w = (width - (columns_ - 1) * spacing_) / columns_;
    return std::max(1, int(std::floor(w)));
}

int ProfileGrid::cardHeight(int kind, int width) const {
    const auto key = std::make_pair(kind, width);
    if (auto it = heights_.find(key); it != heights_.end()) return it->second;
    // A stand-in of the kind, measured once and thrown away.
    Profile sample = Profile::normal("M", kind == 0 ? std::string() : std::string("https://h/"));
    // A usage needs a total to be drawn.
    if (kind == 2) sample.subscriptionInfo = SubscriptionInfo{0, 0, 1, 0};
    sample.lastUpdateDate = DateTime::now();
    // The probe is owned here and freed on return, so the builder must hand out a card that nobody
    // else deletes.
    std::unique_ptr<ProfileItem> probe(builder_(sample));
    const int h = probe->hasHeightForWidth() ? probe->heightForWidth(width) : probe->sizeHint().height();
    heights_[key] = std::max(h, 1);
    return heights_[key];
}

void ProfileGrid::measure(int width, std::vector<int>& tops, std::vector<int>& heights) const {
    tops.clear();
    heights.clear();
    if (profiles_.empty()) return;
    const int cw = cardWidth(width);
    // Rounds up: 7 profiles in 3 columns give (7 + 2) / 3 = 3 rows, the last with one card.
    const int rows = int((profiles_.size() + std::size_t(columns_) - 1) / std::size_t(columns_));
    double y = 0;
    for (int r = 0; r < rows; ++r) {
        int h = 0;
        for (int c = 0; c < columns_; ++c) {
            const std::size_t i = std::size_t(r * columns_ + c);
            if (i >= profiles_.size()) break;
            h = std::max(h, cardHeight(kindOf(profiles_[i]), cw));
        }
        tops.push_back(int(std::lround(y)));
        heights.push_back(h);
        // Summed as a double and rounded only for each top, so a fractional spacing does not add
        // up its rounding errors.
        y += h + spacing_;
    }
}

int ProfileGrid::heightForWidth(int width) const {
    std::vector<int> tops, heights;
    measure(std::max(width, 1), tops, heights);
    // Ends at the last row's bottom, without the spacing after it.
    return tops.empty() ? 0 : tops.back() + heights.back();
}

QSize ProfileGrid::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QRect ProfileGrid::cardRect(int index) const {
    if (index < 0 || std::size_t(index) >= profiles_.size()) return {};
    std::vector<int> tops, heights;
    const int w = std::max(width(), 1);
    measure(w, tops, heights);
    const int row = index / columns_;
    const int column = index % columns_;
    const int cw = cardWidth(w);
    const int x = int(std::lround(column * (cw + spacing_)));
    return {x, tops[std::size_t(row)], cw, cardHeight(kindOf(profiles_[std::size_t(index)]), cw)};
}

void ProfileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ProfileGrid::place() {
    const int w = width();
    if (w <= 0) return;
    std::vector<int> tops, heights;
    measure(w, tops, heights);
    // With the guessed first screen, top is 0, bottom 1079 and the margin 1080, so rows touching
    // -1080 to 2159 are built.
    const QRect seen = visible_.isValid() && !visible_.isEmpty() ? visible_ : QRect(0, 0, w, kFirstScreen);
    const int margin = int(seen.height() * kOverscanScreens);
    const int from = seen.top() - margin;
    const int to = seen.bottom() + margin;
    const int cw = cardWidth(w);

    std::map<std::int64_t, QPointer<ProfileItem>> kept;
    for (std::size_t r = 0; r < tops.size(); ++r) {
        if (tops[r] + heights[r] < from || tops[r] > to) continue;
        for (int c = 0; c < columns_; ++c) {
            const std::size_t i = r * std::size_t(columns_) + std::size_t(c);
            if (i >= profiles_.size()) break;
            const Profile& profile = profiles_[i];
            ProfileItem* card = itemFor(profile.id);
            if (!card) {
                card = builder_(profile);
                // setParent leaves a widget hidden, hence the show() below.
                card->setParent(this);
            }
            card->setCurrentProfileId(current_);
            card->setGeometry(int(std::lround(c * (cw + spacing_))), tops[r], cw,
                              cardHeight(kindOf(profile), cw));
            card->show();
            kept.emplace(profile.id, card);
            // Moving each placed card out of cards_ leaves there just the ones out of range, which
            // the loop below removes.
            cards_.erase(profile.id);
        }
    }
    // What scrolled far away goes; it is built again when it comes back.
    for (auto& [id, card] : cards_) {
        if (card) card->hide(), card->deleteLater();
    }
    cards_ = std::move(kept);
}

}  // namespace tessarin
