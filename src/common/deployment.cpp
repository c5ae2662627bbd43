/*
 * Builds the process-wide deployment values from a JSON resource compiled into the binary and an
 * optional override file named by an environment variable. Both texts are parsed to objects and
 * applied in turn to one Deployment, so a key in the override wins and a key it lacks keeps the
 * embedded value. The result sits behind a mutex and is loaded on first request unless
 * setDeployment came earlier. A source that is malformed throws DeploymentError with its name in
 * the message.
 */
#include "common/deployment.h"

#include "common/nesting_depth.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QString>

#include <mutex>
#include <optional>

// The defaults are a resource of this static library; nothing else references
// its initialiser, so it is called by hand.
static void initDeploymentResource() {
    // The macro declares the initialiser in the scope where it is expanded, so it cannot be used
    // inside a namespace; this function therefore stays outside tessarin.
    Q_INIT_RESOURCE(deployment);
}

namespace tessarin {
namespace {

using DeploymentJson = nlohmann::json;

DeploymentJson parseObject(const std::string& text, const std::string& name) {
    if (auto tooDeep = jsonNestingError(text)) throw DeploymentError("Deployment file " + name + ": " + *tooDeep);
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check turns into a DeploymentError.
    DeploymentJson value = DeploymentJson::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        throw DeploymentError("Deployment file " + name + " is not a JSON object");
    return value;
}

void readText(const DeploymentJson& from, const char* key, std::string& into, const std::string& name) {
    auto it = from.find(key);
    // A missing key keeps what an earlier source stored; a key that is present but null is not a
    // string and throws.
    if (it == from.end()) return;
    if (!it->is_string()) throw DeploymentError("Deployment file " + name + ": \"" + key + "\" is not a text");
    into = it->get<std::string>();
}

void readTextList(const DeploymentJson& from, const char* key, std::vector<std::string>& into, const std::string& name) {
    auto it = from.find(key);
    if (it == from.end()) return;
    const auto bad = [&] { return DeploymentError("Deployment file " + name + ": \"" + key + "\" is not a list of texts"); };
    if (!it->is_array()) throw bad();
    // Collected aside so that a bad item leaves the target untouched. The finished list replaces
    // the earlier one as a whole; entries are not merged.
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) throw bad();
        out.push_back(item.get<std::string>());
    }
    into = std::move(out);
}

Deployment fromJson(const DeploymentJson& embedded, const DeploymentJson& override, const std::string& overrideName) {
    Deployment d;
    // The order decides precedence: the embedded object must come first so that the override
    // writes over it.
    for (const auto& [source, name] : {std::pair<const DeploymentJson*, std::string>{&embedded, "(embedded)"},
                                       std::pair<const DeploymentJson*, std::string>{&override, overrideName}}) {
        readText(*source, "diagnosticRecipientKey", d.diagnosticRecipientKey, name);
        readText(*source, "diagnosticFormatTag", d.diagnosticFormatTag, name);
        readTextList(*source, "appConfigUrls", d.appConfigUrls, name);
        readText(*source, "appConfigPrivateKey", d.appConfigPrivateKey, name);
        readText(*source, "chatwootHost", d.chatwootHost, name);
        readText(*source, "crispHost", d.crispHost, name);
        readTextList(*source, "ipCheckUrls", d.ipCheckUrls, name);
        readText(*source, "ipLocationUrl", d.ipLocationUrl, name);
        readText(*source, "imageHost", d.imageHost, name);
        readText(*source, "captchaScriptHost", d.captchaScriptHost, name);
    }
    return d;
}

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

std::optional<Deployment>& current() {
    static std::optional<Deployment> value;
    return value;
}

}  // namespace

Deployment parseDeployment(const std::string& embedded, const std::string& overrideText,
                           const std::string& overrideName) {
    const DeploymentJson base = parseObject(embedded, "(embedded)");
    const DeploymentJson over = overrideText.empty() ? DeploymentJson::object() : parseObject(overrideText, overrideName);
    return fromJson(base, over, overrideName);
}

Deployment loadDeployment() {
    initDeploymentResource();
    QFile embedded(QStringLiteral(":/deployment/deployment.json"));
    if (!embedded.open(QIODevice::ReadOnly)) throw DeploymentError("The embedded deployment file is missing");
    const std::string base = embedded.readAll().toStdString();

    const QString path = qEnvironmentVariable("TESSARIN_DEPLOYMENT");
    if (path.isEmpty()) return parseDeployment(base);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DeploymentError("Deployment file " + path.toStdString() + " cannot be read: " +
                              file.errorString().toStdString());
    std::string text = file.readAll().toStdString();
    // parseDeployment takes an empty text to mean no override, so an empty file has to be refused
    // here or it would pass unnoticed.
    if (text.empty()) throw DeploymentError("Deployment file " + path.toStdString() + " is empty");
    return parseDeployment(base, text, path.toStdString());
}

const Deployment& deployment() {
    std::lock_guard lock(mutex());
    // The lock is held while loading, so loadDeployment must not call deployment(). If loading
    // throws, the value stays empty and the next call tries again.
    if (!current()) current() = loadDeployment();
    return *current();
}

void setDeployment(Deployment value) {
    std::lock_guard lock(mutex());
    current() = std::move(value);
}

}  // namespace tessarin
