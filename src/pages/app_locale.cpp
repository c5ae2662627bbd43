#include "pages/app_locale.h"

#include "common/error_sink.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"

namespace tessarin {

AppLocale::AppLocale(StateContainer& container, std::function<void()> reloaded, QObject* parent,
                     std::function<QList<Locale>()> preferred)
    : QObject(parent), scope_(std::move(preferred)), reloaded_(std::move(reloaded)) {
    // The start-up load already matches the setting; this only fixes what
    // the scope compares the next change with.
    scope_.apply(toSetting(container.read(appSettingProvider).locale));
    container.listen(this, select(appSettingProvider, [](const AppSettingProps& s) { return s.locale; }),
                     [this](const auto&, const std::optional<std::string>& next) { apply(next); });
}

std::optional<QString> AppLocale::toSetting(const std::optional<std::string>& locale) {
    return locale ? std::optional<QString>(QString::fromStdString(*locale)) : std::nullopt;
}

void AppLocale::apply(const std::optional<std::string>& setting) {
    if (!scope_.apply(toSetting(setting))) return;
    if (reloaded_) guarded("AppLocale.reloaded", reloaded_);
}

}  // namespace tessarin
