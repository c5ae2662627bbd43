#pragma once

// The service edition's navigation entries as data: home, plans and the
// user's page, in that order, each on the narrow and the wide layout. The
// entries carry no page builder, so the state layer can hold them without
// the widgets; the shell builds a page from its label.

#include "models/view_items.h"

#include <vector>

namespace tessarin {

struct AccelNavigation {
    [[nodiscard]] static std::vector<NavigationItem> getItems();
};

}  // namespace tessarin
