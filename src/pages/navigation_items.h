#pragma once

#include "enum/enums.h"
#include "models/accel_navigation.h"
#include "models/view_items.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tessarin {

// The destination texts: fixed Chinese, whatever the language.
[[nodiscard]] QString destinationLabel(PageLabel label);

// The views live above this layer, so start-up hands their page builders in;
// each is asked when an item's page is built, and a page without one is a
// placeholder. A null builder removes it.
using PageBuilder = std::function<QWidget*()>;
void setPageBuilder(PageLabel label, PageBuilder builder);

// The proxy client's eight standard pages. A fresh list on every call.
class Navigation {
public:
    [[nodiscard]] std::vector<NavigationItem> getOriginalItems() const;
};
[[nodiscard]] Navigation& navigation();

}  // namespace tessarin
