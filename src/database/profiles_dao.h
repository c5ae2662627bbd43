#pragma once

#include "database/database.h"

namespace tessarin {

class ProfilesDao final {
public:
    explicit ProfilesDao(Database& db) : db_(db) {}

private:
    Database& db_;
};

}  // namespace tessarin
