#pragma once

// Everything a service view reaches outside itself, handed in once by the
// application's root (tests fill it with the real client on the panel
// stand-in, the real usage and controller, and recording platform fakes).
// Every reference outlives every view built with it.
//
//   AccelHomeView(ServiceViewPorts& ports)
//   ports.api.get("/user/info")      ports.controller.toPage(PageLabel::plans)
//   ports.scheduler.schedule(4s, ...)   every timer of a view goes here

namespace tessarin {

class AccelController;
class ApiClient;
class Clipboard;
class FilePicker;
class ImageCache;
class Scheduler;
class StateContainer;
class SubscribeUsage;
class SubscriptionService;
class UrlLauncher;

struct ServiceViewPorts {
    ApiClient& api;
    SubscribeUsage& usage;
    AccelController& controller;
    // The import service; null until the root has built it.
    SubscriptionService* subscriptions = nullptr;
    UrlLauncher& launcher;
    Clipboard& clipboard;
    FilePicker& picker;
    StateContainer& container;
    // Every view timer (snack bars, polling, delays) is armed here.
    Scheduler& scheduler;
    // Remote pictures (notices, tickets); null: none are loaded.
    ImageCache* images = nullptr;
};

}  // namespace tessarin
