/*
 * Holds one process-wide set of callbacks, default-constructed until setSettingsServices replaces
 * it whole; settingsServices returns a reference to it.
 */
#include "views/settings_services.h"

namespace tessarin {
namespace {

SettingsServices& services() {
    static SettingsServices instance;
    return instance;
}

}  // namespace

void setSettingsServices(SettingsServices s) {
    services() = std::move(s);
}

const SettingsServices& settingsServices() {
    return services();
}

}  // namespace tessarin
