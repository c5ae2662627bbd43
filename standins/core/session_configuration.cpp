// The core's settings and configuration files: initialisation, the live
// settings, checking and loading a configuration, and files it may delete.
#include "core_session.h"
#include "home_paths.h"
#include "session_arguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace tessarin::core {

// home_ and init_ are set last, so a bad argument or a folder that cannot be made leaves both as
// they were. The version is only checked to be a number, not kept.
bool CoreSession::initClash(const Json& data) {
    const Json params = objectArgument(data, "initClash");
    const std::string home = textField(params, "home-dir", "initClash");
    auto version = params.find("version");
    if (version == params.end() || !version->is_number()) badArgument("initClash: \"version\" must be a number");
    const QString path = QString::fromStdString(home);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) badArgument("initClash: \"home-dir\" must be an absolute path");
    if (!QFileInfo(path).isDir()) {
        if (!QDir().mkpath(path)) throw std::runtime_error("initClash: cannot create the home folder " + home);
        // Only a folder made here is narrowed to its owner; one that was already there keeps its
        // permissions.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    home_ = QDir::cleanPath(path);
    init_ = true;
    log("info", "initialised with home " + home);
    return true;
}

// An empty answer means the file passed. A ConfigError is returned as its message, while a bad
// argument still throws, because it is read outside the try.
std::string CoreSession::validateConfig(const Json& data) {
    const std::string path = textArgument(data, "validateConfig", "the path of a configuration file");
    try {
        checkConfig(readYamlFile(QString::fromStdString(path)));
    } catch (const ConfigError& e) {
        return e.what();
    }
    return {};
}

// Changes are gathered in a copy that replaces settings_ only after each key has passed. A
// mixed-port of 70000 therefore also keeps a valid mode sent beside it from being applied.
std::string CoreSession::updateConfig(const Json& data) {
    const Json params = objectArgument(data, "updateConfig");
    Json next = settings_;
    auto isIn = [](const Json& value, std::initializer_list<const char*> texts) {
        if (!value.is_string()) return false;
        for (const char* text : texts)
            if (value.get<std::string>() == text) return true;
        return false;
    };
    for (const auto& [key, value] : params.items()) {
        if (key == "tun") {
            if (!value.is_object()) badArgument("updateConfig: \"tun\" must be an object");
        } else if (key == "mixed-port") {
            // The type is tested before the range, since get would throw its own error on a text.
            // 0 and 65535 are accepted; 65536 and the fraction form 7890.0 are not.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 65535)
                badArgument("updateConfig: \"mixed-port\" must be a port number");
        } else if (key == "allow-lan" || key == "ipv6" || key == "tcp-concurrent" || key == "unified-delay") {
            if (!value.is_boolean()) badArgument("updateConfig: " + inQuotes(key) + " must be true or false");
        } else if (key == "find-process-mode") {
            if (!isIn(value, {"always", "off"})) badArgument("updateConfig: \"find-process-mode\" must be always or off");
        } else if (key == "mode") {
            if (!isIn(value, {"rule", "global", "direct"}))
                badArgument("updateConfig: \"mode\" must be rule, global or direct");
        } else if (key == "log-level") {
            if (!value.is_string() || logLevelRank(value.get<std::string>()) < 0)
                badArgument("updateConfig: \"log-level\" must be debug, info, warning, error or silent");
        } else if (key == "external-controller") {
            if (!value.is_string()) badArgument("updateConfig: \"external-controller\" must be a text");
        } else {
            continue;  // settings this core has no use for
        }
        // The value is replaced whole, not merged: a "tun" object with one key drops the keys it
        // had before.
        next[key] = value;
    }
    settings_ = std::move(next);
    if (settings_.contains("log-level")) logLevel_ = settings_["log-level"].get<std::string>();
    log("info", "settings updated: mode " + settings_.value("mode", std::string("rule")) + ", mixed port " +
                    std::to_string(settings_.value("mixed-port", std::int64_t(0))));
    return {};
}

// Gives either the checked configuration or an exception, unlike validateConfig, which returns a
// ConfigError's message as its answer.
Json CoreSession::getConfig(const Json& data) {
    const std::string path = textArgument(data, "getConfig", "the path of a profile file");
    Json root;
    try {
        root = readYamlFile(QString::fromStdString(path));
        checkConfig(root);
    } catch (const ConfigError& e) {
        throw std::runtime_error(e.what());
    }
    // The client reads the rule lines under "rule".
    Json result = Json::object();
    for (const auto& [key, value] : root.items()) result[key == "rules" ? std::string("rule") : key] = value;
    return result;
}
// Works in two stages. Whatever can turn the file down happens on the local next; config_ and
// selected_ are replaced only afterwards, so a file that is refused leaves them in place. An empty
// file is the exception: it clears them and still answers with a text.
std::string CoreSession::setupConfig(const Json& data) {
    requireInit();
    const Json params = objectArgument(data, "setupConfig");
    std::map<std::string, std::string> selected;
    auto map = params.find("selected-map");
    if (map != params.end() && !map->is_null()) {
        if (!map->is_object()) badArgument("setupConfig: \"selected-map\" must be an object");
        for (const auto& [group, proxy] : map->items()) {
            if (!proxy.is_string()) badArgument("setupConfig: the choice for group " + inQuotes(group) + " must be a text");
            // An empty choice is left out, so currentOf picks the member itself. Names are not
            // checked against the groups here, because currentOf passes over a choice that is not
            // a member.
            if (!proxy.get<std::string>().empty()) selected[group] = proxy.get<std::string>();
        }
    }
    const std::string testUrl = textField(params, "test-url", "setupConfig", false);

    const QString path = home_ + QStringLiteral("/config.yaml");
    CoreConfig next;
    std::vector<std::string> providerErrors;
    try {
        const Json root = readYamlFile(path);
        if (root.is_null() || (root.is_object() && root.empty())) {
            config_ = CoreConfig{};
            selected_.clear();
            lastDelay_.clear();
            if (!testUrl.empty()) testUrl_ = testUrl;
            log("info", "the configuration is empty: no proxies are loaded");
            return "configuration " + path.toStdString() + " is empty";
        }
        next = checkConfig(root);
        const auto port = root.find("mixed-port");
        // 0 stands for a file without a whole number under this key, so a port from an earlier
        // file does not linger.
        fileMixedPort_ = port != root.end() && port->is_number_integer() ? port->get<std::int64_t>() : 0;
        // Provider files must stay inside the home's provider folder.
        for (auto& provider : next.providers) {
            if (provider.vehicle == "inline") continue;
            if (provider.path.empty()) {
                // A missing path costs only this provider: its file stays empty and the loading
                // loop passes it over. A path outside the folder, below, turns down the whole
                // configuration.
                providerErrors.push_back("provider \"" + provider.name + "\" has no \"path\" to load from");
                continue;
            }
            const auto file = confinedProviderPath(QString::fromStdString(provider.path), home_);
            if (!file)
                return "provider \"" + provider.name + "\": path " + provider.path + " is outside " +
                       providersRoot(home_).toStdString();
            provider.file = *file;
        }
    } catch (const ConfigError& e) {
        return e.what();
    }
    // A provider that cannot be read leaves its groups without its proxies,
    // as a core does; the configuration itself still runs.
    std::vector<std::string> loadedNames;
    std::vector<std::string> toFetch;
    for (auto& provider : next.providers) {
        // An empty file here means the path was missing, and that error is already noted.
        if (provider.vehicle != "inline" && provider.file.isEmpty()) continue;
        if (provider.vehicle == "http" && !QFileInfo::exists(provider.file)) {
            toFetch.push_back(provider.name);  // never downloaded: fetch it now
            continue;
        }
        try {
            loadProvider(provider);
            loadedNames.push_back(provider.name);
        } catch (const std::exception& e) {
            // Kept for later, so that one unreadable provider does not stop the rest from loading.
            providerErrors.push_back(e.what());
        }
    }

    next.reindex();  // the providers' proxies are loaded now
    config_ = std::move(next);
    selected_ = std::move(selected);
    // The delays belong to the old configuration; a name that appears again may now stand for
    // another server.
    lastDelay_.clear();
    if (!testUrl.empty()) testUrl_ = testUrl;
    // A level named in the file replaces the one from updateConfig, and does so before the
    // provider errors are logged.
    if (!config_.logLevel.empty()) logLevel_ = config_.logLevel;
    for (const auto& error : providerErrors) log("error", error);
    log("info", "configuration loaded: " + std::to_string(config_.proxies.size()) + " proxies, " +
                    std::to_string(config_.groups.size()) + " groups, " + std::to_string(config_.rules.size()) +
                    " rules");
    // Loaded events follow the answer, as the providers become ready.
    QTimer::singleShot(0, this, [this, loadedNames, toFetch] {
        // The lambda holds copies of both lists, since the locals are gone when the event loop
        // runs it. With the session as the timer's context, the call is dropped if the session is
        // destroyed first.
        for (const auto& name : loadedNames) sendEvent("loaded", name);
        for (const auto& name : toFetch) fetchProvider(name, {});
    });
    return {};
}
// requireInit comes first because home_, which is handed to deleteInsideHome along with the path,
// is set by initClash. An empty answer means the file was deleted.
std::string CoreSession::deleteFile(const Json& data) {
    requireInit();
    const std::string path = textArgument(data, "deleteFile", "the path of a file");
    const QString error = deleteInsideHome(QString::fromStdString(path), home_);
    if (error.isEmpty()) log("info", "deleted " + path);
    return error.toStdString();
}

}  // namespace tessarin::core
