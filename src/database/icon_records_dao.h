#pragma once

#include "database/database.h"

namespace tessarin {

class IconRecordsDao final {
public:
    IconRecordsDao(Database& db, int limit) : db_(db), limit_(limit) {}

private:
    Database& db_;
    int limit_;
};

}  // namespace tessarin
