/*
 * Builds the objects a service page works with and bundles them into one `ServiceViewPorts`. The
 * constructor goes from the client to the usage and controller objects and then to the bundle,
 * since each step hands on what the earlier ones made. One instance owns all that it creates here,
 * so it must outlive the page that uses its ports.
 */
#pragma once

#include "accel/api/api_client.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/kit/service_ports.h"
#include "common/scheduler.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/recording_url_launcher.h"
#include "providers/container/state_container.h"

#include <memory>
#include <optional>

namespace tessarin {

// What a service page reaches, with no panel: every call fails at once, so
// only the answers and texts handed in are shown.
struct NoPanel {
    NoPanel() {
        ApiClient::Options options;
        options.baseUrl = [] { return std::string(); };
        options.authData = [] { return std::string(); };
        client = std::make_unique<ApiClient>(options);
        usage = std::make_unique<SubscribeUsage>(client.get());
        AccelController::Deps deps;
        deps.container = &container;
        deps.launcher = &launcher;
        controller = std::make_unique<AccelController>(deps);
        ports = std::make_unique<ServiceViewPorts>(ServiceViewPorts{*client, *usage, *controller, nullptr, launcher,
                                                                    systemClipboard(), picker, container,
                                                                    uiScheduler(), nullptr});
    }
    // Members are destroyed in reverse order: `ports` goes first, then the controller, `usage` and
    // the client it was given, and the container last.
    StateContainer container;
    RecordingUrlLauncher launcher;
    NullFilePicker picker;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SubscribeUsage> usage;
    std::unique_ptr<AccelController> controller;
    std::unique_ptr<ServiceViewPorts> ports;
};

}  // namespace tessarin
