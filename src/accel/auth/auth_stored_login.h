#pragma once

// The state holders' handle on the stored panel login (clear-all-data).

#include "providers/app_services.h"

namespace tessarin {

class AuthStoredLogin final : public StoredLogin {
public:
    // Forgets the login in memory and removes it from the protected store
    // and "user_info" from the settings store; fails when a store refuses.
    QFuture<void> clear() override;
};

}  // namespace tessarin
