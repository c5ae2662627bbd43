#pragma once

#include "database/database.h"

namespace tessarin {

class RulesDao final {
public:
    explicit RulesDao(Database& db) : db_(db) {}

private:
    Database& db_;
};

}  // namespace tessarin
