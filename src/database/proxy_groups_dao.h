#pragma once

#include "database/database.h"

namespace tessarin {

class ProxyGroupsDao final {
public:
    explicit ProxyGroupsDao(Database& db) : db_(db) {}

private:
    Database& db_;
};

}  // namespace tessarin
