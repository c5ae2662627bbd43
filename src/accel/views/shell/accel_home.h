#pragma once

// The application's home content under the service layer: the theme scope,
// the start stage and, once signed in, the home page the caller builds.

#include "providers/global_state.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace tessarin {

class FilePicker;
class StateContainer;
class SubscriptionService;
class UrlLauncher;

struct AccelHomeDeps {
    std::function<QWidget*()> buildHome;
    // Ends once buildHome can build the real home (see SplashPorts::homeReady).
    std::function<QFuture<void>()> homeReady;
    // The import service; none yet answers the sync with false.
    std::function<SubscriptionService*()> subscriptions;
    UrlLauncher* launcher = nullptr;
    FilePicker* picker = nullptr;
    std::function<PackageInfo()> packageInfo;
    // The connectivity kind names last reported; throws when unknown.
    std::function<std::vector<std::string>()> connectivity;
};

// The launcher and the picker must outlive the widget.
[[nodiscard]] QWidget* buildAccelHome(StateContainer& container, AccelHomeDeps deps);

class SplashFlow;

// Builds the signed-in home over `flow` with `build`. A home built after
// the sign-in page has shown (a logout, a refused stored login) starts on
// the page a run starts on, not where the previous session left the shell;
// a home rebuilt while signed in (another brightness) stays where it was.
// The container and the flow outlive the builder.
[[nodiscard]] std::function<QWidget*()> homeAfterSignIn(StateContainer& container, SplashFlow& flow,
                                                        std::function<QWidget*()> build);

}  // namespace tessarin
