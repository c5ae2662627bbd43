/*
 * Passes clear-all-data to the login service and returns its future unchanged.
 */
#include "accel/auth/auth_stored_login.h"

#include "accel/auth/auth_service.h"

namespace tessarin {

QFuture<void> AuthStoredLogin::clear() { return AuthService::clearStored(); }

}  // namespace tessarin
