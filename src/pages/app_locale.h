#pragma once

// The texts follow the language setting while the application runs: a new
// locale loads its catalogue and every window and widget hears
// QEvent::LanguageChange, so what is shown retranslates without a restart.

#include "l10n/l10n.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace tessarin {

class StateContainer;

// Not a meta-object class: the catalogue's key lists are more than moc can parse,
// and this object needs no signals of its own.
class AppLocale final : public QObject {
public:
    // `reloaded` runs after each load (the tray, which keeps its own texts).
    AppLocale(StateContainer& container, std::function<void()> reloaded = {}, QObject* parent = nullptr,
              std::function<QList<Locale>()> preferred = systemPreferredLocales);

    [[nodiscard]] const std::optional<Locale>& resolved() const { return scope_.resolved(); }

private:
    [[nodiscard]] static std::optional<QString> toSetting(const std::optional<std::string>& locale);
    void apply(const std::optional<std::string>& setting);

    LocalizationScope scope_;
    std::function<void()> reloaded_;
};

}  // namespace tessarin
