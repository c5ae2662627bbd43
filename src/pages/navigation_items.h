#pragma once

#include "enum/enums.h"
#include "models/accel_navigation.h"
#include "models/view_items.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace tessarin {

// The destination texts: fixed Chinese, whatever the language.
[[nodiscard]] QString destinationLabel(PageLabel label);

// The proxy client's eight standard pages. A fresh list on every call.
class Navigation {
public:
    using PageBuilder = std::function<QWidget*()>;
    [[nodiscard]] std::vector<NavigationItem> getOriginalItems() const;
    // The view a standard page builds, handed in by start-up because the
    // views sit above this area; a page without one shows its placeholder.
    void setPageBuilder(PageLabel label, PageBuilder builder);

private:
    std::map<PageLabel, PageBuilder> builders_;
};
[[nodiscard]] Navigation& navigation();

}  // namespace tessarin
