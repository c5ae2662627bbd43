/*
 * Decodes IP-location answers, creates and finds scripts, runs script file access as background
 * tasks, and converts secrets between memory and their sealed JSON form. A script's path depends
 * on its id alone, so changing the label leaves its file in place. A secret that cannot be opened
 * travels through read and write in its sealed form.
 */
#include "models/app_records.h"

#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/file_ops.h"
#include "common/secret_store.h"
#include "common/snowflake.h"
#include "models/date_ext.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace tessarin {
namespace {

// Passed to both protect and reveal, so the two calls must change together.
constexpr std::string_view kSecretPurpose = "settings.secret";

IpInfo readIpInfo(const Json& json, const char* ipKey, const char* countryKey) {
    if (!json.is_object()) throw JsonDecodeError("invalid json");
    const auto ip = json.find(ipKey);
    const auto country = json.find(countryKey);
    // Types are checked before get, so a missing key, a null or a number gives JsonDecodeError
    // rather than the JSON library's own exception.
    if (ip == json.end() || !ip->is_string() || country == json.end() || !country->is_string()) {
        throw JsonDecodeError("invalid json");
    }
    return IpInfo{ip->get<std::string>(), country->get<std::string>()};
}

}  // namespace

IpInfo IpInfo::fromIpCountryJson(const Json& json) {
    return readIpInfo(json, "ip", "country");
}

IpInfo IpInfo::fromIpCountryCodeJson(const Json& json) {
    return readIpInfo(json, "ip", "country_code");
}

IpInfo IpInfo::fromQueryCountryCodeJson(const Json& json) {
    return readIpInfo(json, "query", "countryCode");
}

IpInfo IpInfo::fromIpCcJson(const Json& json) {
    return readIpInfo(json, "ip", "cc");
}

Script Script::create(std::string label) {
    return Script{snowflake().id(), std::move(label), DateTime::now()};
}

std::optional<Script> ScriptsExt::get(const std::vector<Script>& scripts, std::optional<std::int64_t> id) {
    if (!id) return std::nullopt;
    for (const auto& script : scripts) {
        if (script.id == *id) return script;
    }
    return std::nullopt;
}

QString ScriptExt::path(const Script& script) {
    return appPath().getScriptPath(script.id);
}

QFuture<std::optional<std::string>> ScriptExt::content(const Script& script) {
    // The path is worked out before the task starts and owned by it, because the script reference
    // may be gone when the task runs.
    return QtConcurrent::run([path = path(script)]() -> std::optional<std::string> {
        QFile file(path);
        // A missing file gives none, while an existing empty file gives an empty text.
        if (!file.exists()) return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) {
            throw FileError("cannot read \"" + path.toStdString() + "\": " + file.errorString().toStdString());
        }
        return file.readAll().toStdString();
    });
}

QFuture<Script> ScriptExt::save(const Script& script, const std::string& text) {
    return QtConcurrent::run([script, text, path = path(script)] {
        files::write(path, QByteArray::fromStdString(text));
        // The time is taken after the write returns, so a write that throws yields no updated
        // script.
        return copyWith(script, [](Script& s) { s.lastUpdateTime = DateTime::now(); });
    });
}

Json JsonCodec<SecretText>::write(const SecretText& s) {
    // Without a plain value the kept sealed text goes out as it is, or an empty text when there is
    // none; a newly entered value takes precedence over it.
    if (s.value.empty()) return s.unopened;
    return secretStore().protect(s.value, kSecretPurpose);
}

SecretText JsonCodec<SecretText>::read(const Json& j) {
    if (!j.is_string()) detail::wrongType("a text", j);
    const auto& stored = j.get_ref<const std::string&>();
    if (!SecretStore::isProtected(stored)) return SecretText{stored};
    if (auto plain = secretStore().reveal(stored, kSecretPurpose)) return SecretText{std::move(*plain)};
    // Sealed under a key this machine no longer has: the secret must be
    // entered again, the rest of the document still counts.
    diagnosticLog().event("Storage", "secret_unreadable", DiagnosticLogLevel::warning);
    return SecretText{{}, stored};
}

std::string FileInfoExt::getDesc(const FileInfo& info, const AgoTexts& texts, const DateTime& now) {
    // The size passes through double, which is exact up to 2^53 bytes.
    return TrafficShowExt::show(NumExt::traffic(static_cast<double>(info.size))) + "  \u00b7  " +
           DateTimeExtension::getLastUpdateTimeDesc(info.lastModified, texts, now);
}

}  // namespace tessarin
