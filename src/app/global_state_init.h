#pragma once

// The global state's part of start-up: the fixed values (helper digest,
// package information, accent colour), then the run's data: the settings
// document (migrated when needed), the state container over it, the stored
// profiles, the texts, and the window prepared.

#include "providers/app_services.h"
#include "providers/global_state.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessarin {

struct GlobalStateInit {
    std::shared_ptr<const AppServices> services;
    PackageInfo package;
    // The digest the helper service answers to its ping.
    std::string coreDigest;
    // The operating system's major version that start-up read.
    std::int64_t version = 0;
    // Prepares the window without showing it.
    std::function<void(const Config& config)> initWindow;
};

// Gives the run's container; `owner` keeps it for the whole run.
[[nodiscard]] QFuture<StateContainer*> initGlobalState(GlobalStateInit init, std::unique_ptr<StateContainer>& owner);

}  // namespace tessarin
