/*
 * Copies the platform's brightness and a given view size into their state holders, waiting for the
 * next frame first and dropping the update if the notifier is no longer mounted by then.
 */
#include "providers/actions/theme_action.h"

#include "providers/app_services.h"
#include "providers/runtime/view_holders.h"

#include <QCoreApplication>

namespace tessarin {

void ThemeAction::updateBrightness() {
    auto services = ref().read(servicesProvider);
    PlatformBrightness& platform = AppServices::need(services->brightness, "platform brightness");
    AppServices::need(services->frames, "frame clock")
        .afterNextFrame([&platform, ref = ref()] {
            if (!ref.mounted()) return;
            // The brightness arrives later still, so mounted is asked a second time; the check
            // before the request cannot cover that wait.
            platform.currentBrightness().then(QCoreApplication::instance(), [ref](Brightness brightness) {
                if (ref.mounted()) ref.holder(systemBrightnessProvider).setState(brightness);
            });
        });
}

void ThemeAction::updateViewSize(const Size& size) {
    auto services = ref().read(servicesProvider);
    AppServices::need(services->frames, "frame clock").afterNextFrame([ref = ref(), size] {
        if (ref.mounted()) ref.holder(viewSizeProvider).setState(size);
    });
}

}  // namespace tessarin
