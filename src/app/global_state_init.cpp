/*
 * Builds the run's state as a chain of futures continued on the application's event loop:
 * settings, desktop brightness, container, stored profiles, texts, window. Fixed values are set at
 * once, before the chain starts. Later steps share the start-up input and the settings document
 * through shared pointers, because the function returns before they run. The order matters: the
 * container is built from the settings and brightness, the profiles go into its holder, and the
 * window is prepared last.
 */
#include "app/global_state_init.h"

#include "common/preferences.h"
#include "database/database.h"
#include "database/migration.h"
#include "database/profiles_dao.h"
#include "platform/platform_brightness.h"
#include "l10n/l10n.h"
#include "providers/actions/async_chain.h"
#include "providers/database/profiles.h"
#include "providers/runtime/app_state_overrides.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QFutureSynchronizer>

namespace tessarin {

namespace {

QObject* eventLoop() { return QCoreApplication::instance(); }

// Stores what an older layout held and gives the document to run with.
QFuture<Config> storeMigrated(MigrationData data) {
    // Shared, because the continuations below still need the document after this function has
    // returned.
    auto config = std::make_shared<Config>(Config::realFromJson(data.configMap));
    QFuture<void> restored = database().restore(std::move(data.profiles), std::move(data.scripts),
                                                std::move(data.rules), std::move(data.links),
                                                std::move(data.proxyGroups));
    // Started without waiting for the restore; the result is given only after both have finished.
    QFuture<bool> saved = preferences().saveConfig(*config);
    return chain(eventLoop(), restored, [saved, config]() mutable {
        return saved.then(eventLoop(), [config](bool stored) {
            // A refused save becomes a failed future, so the run does not go on with settings that
            // were never stored.
            if (!stored) throw std::runtime_error("the migrated settings could not be saved");
            return *config;
        });
    });
}

}  // namespace

// `owner` is captured by reference in the steps, so it must stay in place until the returned
// future has finished.
QFuture<StateContainer*> initGlobalState(GlobalStateInit init, std::unique_ptr<StateContainer>& owner) {
    GlobalState& global = globalState();
    global.coreSHA256.set(init.coreDigest);
    global.isPreRelease = false;
    // No dynamic palette on this desktop: the built-in accent.
    global.corePalette.reset();
    global.accentColor.set(kDefaultAccentColor);

    // The digest was read above, before this move empties `init`.
    auto steps = std::make_shared<GlobalStateInit>(std::move(init));
    global.packageInfo.set(steps->package);
    QFuture<Config> config = chain(eventLoop(), preferences().getConfigMap(), [](std::optional<Json> map) {
        return migration().migrationIfNeeded(std::move(map), storeMigrated);
    });
    // The desktop's brightness at this moment seeds the runtime state, so a
    // dark desktop gets a dark first frame; its changes follow later.
    auto brightness = std::make_shared<Brightness>(Brightness::light);
    // Both the services and their brightness source may be absent; the seed then stays light.
    if (steps->services && steps->services->brightness) {
        config = chain(eventLoop(), config, [brightness, steps](Config read) {
            return steps->services->brightness->currentBrightness().then(
                eventLoop(), [brightness, read](QFuture<Brightness> asked) {
                    try {
                        *brightness = asked.result();
                    } catch (...) {
                        // Never fails by contract; a broken source leaves light.
                    }
                    return read;
                });
        });
    }
    auto document = std::make_shared<Config>();
    QFuture<std::vector<Profile>> profiles = chain(eventLoop(), config, [steps, &owner, document, brightness](Config read) {
        *document = read;
        // The starting values must be complete here, since they enter the container as overrides
        // when it is constructed.
        AppState initial;
        initial.brightness = *brightness;
        initial.version = steps->version;
        std::vector<Override> overrides = buildAppStateOverrides(initial);
        overrides.push_back(servicesProvider.overrideWithValue(steps->services));
        for (auto& o : buildConfigOverrides(read)) overrides.push_back(std::move(o));
        owner = std::make_unique<StateContainer>(std::move(overrides));
        // Published before the profile query starts, so later steps can already reach the
        // container through the global state.
        globalState().container.set(owner.get());
        return database().get(database().profilesDao().query());
    });
    QFuture<void> texts = chain(eventLoop(), profiles, [&owner, document](std::vector<Profile> stored) {
        owner->holder(profilesProvider).setAndReorder(std::move(stored));
        const auto& locale = document->appSettingProps.locale;
        // Without a stored locale, startupLocale() gets an empty choice and has only the system's
        // preferred languages to go by.
        return AppLocalizations::load(
                   startupLocale(locale ? std::optional(QString::fromStdString(*locale)) : std::nullopt,
                                 systemPreferredLocales()))
            .then(QtFuture::Launch::Sync, [](const std::shared_ptr<const AppLocalizations>&) {});
    });
    return chain(eventLoop(), texts, [steps, &owner, document] {
        // The document, container, profiles and texts are all in place by now, so the window can
        // be prepared from them.
        if (steps->initWindow) steps->initWindow(*document);
        return readyFuture(owner.get());
    });
}

}  // namespace tessarin
