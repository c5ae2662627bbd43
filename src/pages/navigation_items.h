#pragma once

#include "enum/enums.h"
#include "models/accel_navigation.h"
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

}  // namespace tessarin
