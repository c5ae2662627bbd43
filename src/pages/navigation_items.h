#pragma once

#include "enum/enums.h"
#include "models/view_items.h"

#include <QString>

#include <vector>

namespace tessarin {

// The destination texts: fixed Chinese, whatever the language.
[[nodiscard]] QString destinationLabel(PageLabel label);

// The proxy client's eight standard pages. A fresh list on every call.
class Navigation {
public:
    [[nodiscard]] std::vector<NavigationItem> getOriginalItems() const;
};
[[nodiscard]] Navigation& navigation();

// The service edition's three pages (home, plans, profile). Their views are
// not in the tree yet: each builds a placeholder page for its label.
struct AccelNavigation {
    [[nodiscard]] static std::vector<NavigationItem> getItems();
};

}  // namespace tessarin
