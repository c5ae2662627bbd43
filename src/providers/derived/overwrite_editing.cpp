/*
 * Makes a sheet opened without an override fail at once with a logic_error, and supplies the blank
 * group for adding one.
 */
#include "providers/derived/overwrite_editing.h"

#include <stdexcept>

namespace tessarin {

ProxyGroup ProxyGroupProvider::build() {
    throw std::logic_error("Initialization proxyGroupProvider error");
}

ProxyGroup ProxyGroupProvider::newGroup() {
    ProxyGroup group;
    group.id = -1;
    group.name = "";
    group.type = GroupType::Selector;
    return group;
}

Rule RuleProvider::build() {
    throw std::logic_error("Initialization RuleProvider error");
}

}  // namespace tessarin
