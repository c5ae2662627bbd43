#pragma once

#include "enum/enums.h"
#include "models/accel_navigation.h"
#include "models/view_items.h"

#include <QString>

#include <functional>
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

// The page the root builds for a label in place of its placeholder, asked
// each time an item's page is built; an empty builder removes it.
void setPageBuilder(PageLabel label, std::function<QWidget*()> builder);

}  // namespace tessarin
