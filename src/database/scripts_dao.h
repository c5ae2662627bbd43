#pragma once

#include "database/database.h"

namespace tessarin {

class ScriptsDao final {
public:
    explicit ScriptsDao(Database& db) : db_(db) {}

private:
    Database& db_;
};

}  // namespace tessarin
