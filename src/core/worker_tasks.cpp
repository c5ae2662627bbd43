/*
 * Holds jobs that take their input by value or const reference and touch no shared state, so they
 * can run on a worker thread: JSON and YAML conversion, log joining and the search for orphaned
 * files. shakingProfileTask turns the known ids into sets and has scanDirectory append the unowned
 * paths of three directories to one list; shakingProfile starts it through runWorker.
 */
#include "core/worker_tasks.h"

#include "common/yaml.h"
#include "models/json_text.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace tessarin {
namespace {

enum class Kind { file, folder };

void scanDirectory(const QString& path, const std::set<std::int64_t>& ids, Kind kind, const QString& suffix,
                   std::vector<QString>& out) {
    const QDir dir(path);
    // A directory that was never created simply has no orphans.
    if (!dir.exists()) return;
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                           QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink()) continue;
        const bool matchesKind = kind == Kind::file ? entry.isFile() : entry.isDir();
        if (!matchesKind) continue;
        const QString name = entry.fileName();
        if (!name.endsWith(suffix)) continue;
        std::int64_t id = 0;
        // "12.yaml" is tested as "12", while "notes.yaml" is left alone. With the empty suffix
        // used for folders, the whole name must be an id.
        if (!looksLikeId(name.chopped(suffix.size()), &id)) continue;
        if (ids.count(id) == 0) out.push_back(entry.filePath());
    }
}

}  // namespace

bool looksLikeId(const QString& text, std::int64_t* id) {
    // The largest 64-bit value has 19 digits. Refusing a leading zero also refuses "0" itself.
    if (text.isEmpty() || text.size() > 19 || text.front() == QLatin1Char('0')) return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    bool ok = false;
    const auto value = text.toLongLong(&ok);
    // 19 digits can still overflow, as 9999999999999999999 does; *id is written only on success.
    if (!ok) return false;
    if (id) *id = value;
    return true;
}

Json decodeJSONTask(const std::string& text) {
    return parseJsonText(text);
}

std::string encodeYamlTask(const Json& value) {
    return yaml().encode(value);
}

std::string encodeLogsTask(const std::vector<Log>& logs) {
    std::string out;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (i) out += '\n';
        out += toString(logs[i]);
    }
    return out;
}

std::vector<QString> shakingProfileTask(const ShakingInput& input) {
    const std::set<std::int64_t> profiles(input.profileIds.begin(), input.profileIds.end());
    const std::set<std::int64_t> scripts(input.scriptIds.begin(), input.scriptIds.end());
    std::vector<QString> out;
    // The "providers" folder inside profiles/ is a folder, so the file rule passes it over.
    scanDirectory(input.paths.profilesPath(), profiles, Kind::file, QStringLiteral(".yaml"), out);
    scanDirectory(input.paths.getProvidersRootPath(), profiles, Kind::folder, QString(), out);
    scanDirectory(input.paths.scriptsDirPath(), scripts, Kind::file, QStringLiteral(".js"), out);
    return out;
}

QFuture<std::vector<QString>> shakingProfile(std::vector<std::int64_t> profileIds,
                                             std::vector<std::int64_t> scriptIds) {
    // appPath() is read here, on the calling thread, and the worker gets its own copy.
    return runWorker(&shakingProfileTask, ShakingInput{std::move(profileIds), std::move(scriptIds), appPath()});
}

}  // namespace tessarin
