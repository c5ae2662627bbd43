#pragma once

// The cards of the profile list in equal columns, each at its natural
// height, rows as high as their tallest card. Only the cards near the
// visible part are built, so a list of thousands opens and scrolls at once.

#include "models/profile.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tessarin {

class ProfileItem;

class ProfileGrid final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<ProfileItem*(const Profile& profile)>;

    explicit ProfileGrid(Builder builder, QWidget* parent = nullptr);

    // Cards whose profile is unchanged are kept; the others are built anew
    // when they come into view.
    void setProfiles(std::vector<Profile> profiles, std::optional<std::int64_t> currentProfileId);
    void setColumns(int columns);
    void setSpacing(double spacing);
    // The part of the grid the user sees, in its own coordinates.
    void setVisibleArea(const QRect& area);

    [[nodiscard]] int columns() const { return columns_; }
    [[nodiscard]] ProfileItem* itemFor(std::int64_t id) const;
    // The cards built now, in list order.
    [[nodiscard]] std::vector<ProfileItem*> items() const;
    // Where the card of the profile at `index` lies.
    [[nodiscard]] QRect cardRect(int index) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Cards of one shape share a height: subscription with usage, subscription, file.
    [[nodiscard]] int kindOf(const Profile& profile) const;
    [[nodiscard]] int cardHeight(int kind, int width) const;
    [[nodiscard]] int cardWidth(int width) const;
    // Row tops and heights at the width.
    void measure(int width, std::vector<int>& tops, std::vector<int>& heights) const;
    void place();

    Builder builder_;
    std::vector<Profile> profiles_;
    std::optional<std::int64_t> current_;
    int columns_ = 1;
    double spacing_ = 14;
    QRect visible_;
    std::map<std::int64_t, QPointer<ProfileItem>> cards_;
    // (kind, width) -> height, measured on a card built for that kind.
    mutable std::map<std::pair<int, int>, int> heights_;
};

}  // namespace tessarin
