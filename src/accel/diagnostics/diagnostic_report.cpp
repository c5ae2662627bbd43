/*
 * Turns collected facts and log lines into one plain text: a header of key=value rows, then the
 * lines sorted into blocks by category. buildDiagnosticReport joins reportHeader and
 * moduleSections, which group the same lines through groupLines, so the counts in the header match
 * the blocks below it. machineFacts supplies the part that describes the system; package, session,
 * network and login facts are left to the caller. Lines should pass through reportLines first, or
 * blank ones are counted and printed.
 */
#include "accel/diagnostics/diagnostic_report.h"

#include "common/diagnostic_log.h"
#include "common/log_masks.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <thread>

namespace tessarin {
namespace {

std::string clean(const std::string& value) {
    return masks::cleanValue(value);
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// Holds pointers into the caller's lines, so a group is valid only while that vector lives
// unchanged.
struct LineGroup {
    std::string category;
    std::vector<const std::string*> lines;
};

// Fixed categories in their order, then the others by first appearance.
std::vector<LineGroup> groupLines(const std::vector<std::string>& lines) {
    // Lines keep their order within a group: categories B, A, B give B with two lines and A with
    // one, in that order, before the fixed categories are pulled forward.
    std::vector<LineGroup> found;
    for (const std::string& line : lines) {
        std::string category = diagnosticLineCategory(line);
        auto it = std::find_if(found.begin(), found.end(), [&](const LineGroup& g) { return g.category == category; });
        if (it == found.end()) {
            found.push_back({std::move(category), {}});
            // push_back may move the storage, so the iterator has to be taken again.
            it = std::prev(found.end());
        }
        it->lines.push_back(&line);
    }
    std::vector<LineGroup> ordered;
    for (const DiagnosticCategory& fixed : diagnosticCategories()) {
        auto it = std::find_if(found.begin(), found.end(), [&](const LineGroup& g) { return g.category == fixed.name; });
        if (it != found.end()) {
            ordered.push_back(std::move(*it));
            // Removed once taken, or the last loop would append the moved-from group a second
            // time.
            found.erase(it);
        }
    }
    for (LineGroup& rest : found) ordered.push_back(std::move(rest));
    return ordered;
}

bool isFixed(std::string_view category) {
    const auto& fixed = diagnosticCategories();
    return std::any_of(fixed.begin(), fixed.end(), [&](const DiagnosticCategory& c) { return c.name == category; });
}

}  // namespace

// Shows two characters at each end and a fixed "***" between them, so "workstation" becomes
// "wo***on" and the length stays hidden. Blank names give "<empty>".
std::string maskDeviceName(std::string_view name) {
    const QString trimmed = QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed();
    if (trimmed.isEmpty()) return "<empty>";
    // Counted in code points so that a non-ASCII name is not cut inside a character.
    const QList<uint> points = trimmed.toUcs4();
    // With four characters or fewer, the two ends together would spell out the whole name.
    if (points.size() <= 4) return "****";
    const QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 2);
    const QString tail = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + points.size() - 2), 2);
    return (head + QStringLiteral("***") + tail).toStdString();
}

// The category is the second bracketed word: "[INFO] [OSS] text" gives OSS. A bracket that starts
// with a digit, such as a time, does not count, and a line with fewer than two such words is filed
// under "Other".
std::string diagnosticLineCategory(std::string_view line) {
    static const QRegularExpression bracketed(QStringLiteral("\\[[A-Za-z][A-Za-z0-9_]*\\]"));
    auto it = bracketed.globalMatch(QString::fromUtf8(line.data(), qsizetype(line.size())));
    int index = 0;
    while (it.hasNext()) {
        const QString token = it.next().captured(0);
        // The first match is compared as 0 and skipped, the second as 1 and returned without its
        // brackets.
        if (index++ == 1) return token.mid(1, token.size() - 2).toStdString();
    }
    return "Other";
}

// Cuts white space at the end only, so indentation survives, and drops lines that are blank after
// that. They would otherwise count as log lines in the category "Other".
std::vector<std::string> reportLines(const std::vector<std::string>& memoryLines) {
    std::vector<std::string> out;
    for (const std::string& line : memoryLines) {
        std::size_t end = line.size();
        while (end > 0 && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
        if (end > 0) out.push_back(line.substr(0, end));
    }
    return out;
}

// Lists the groups on one row as category:title(count), joined by commas: two OSS lines and one of
// an unlisted category Foo end in "(2),Foo:其他(1)".
std::string moduleSummary(const std::vector<std::string>& lines) {
    std::string summary;
    for (const LineGroup& group : groupLines(lines)) {
        if (!summary.empty()) summary += ',';
        const std::string title = isFixed(group.category)
                                      ? std::string(diagnosticCategoryTitle(group.category))
                                      : std::string("其他");
        summary += group.category + ":" + title + "(" + std::to_string(group.lines.size()) + ")";
    }
    return clean(summary);
}

std::vector<std::string> moduleSections(const std::vector<std::string>& lines) {
    // Without lines there are no groups, so a fixed placeholder block is returned. This also
    // guarantees that out is not empty at the pop_back below.
    if (lines.empty())
        return {"-----BEGIN MODULE Empty 空日志-----", "暂无诊断日志", "-----END MODULE Empty 空日志-----"};
    std::vector<std::string> out;
    for (const LineGroup& group : groupLines(lines)) {
        const std::string name = group.category + " " + std::string(diagnosticCategoryTitle(group.category));
        out.push_back("-----BEGIN MODULE " + name + "-----");
        for (const std::string* line : group.lines) out.push_back(*line);
        out.push_back("-----END MODULE " + name + "-----");
        // An empty row separates the blocks; the one after the last block is taken off again.
        out.emplace_back();
    }
    out.pop_back();
    return out;
}

std::string reportTime(const QDateTime& at) {
    // QDateTime keeps milliseconds only, so the fraction always has three digits.
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

// The empty strings are blank rows between the blocks. The log lines themselves are not printed
// here; they serve only for the count and the module summary.
std::vector<std::string> reportHeader(const DiagnosticReportFacts& f, const std::vector<std::string>& lines) {
    std::vector<std::string> h = {
        "MORAVEL-DIAG-LOG-V1",
        "createdAt=" + reportTime(f.createdAt),
        "sessionStartedAt=" + reportTime(f.sessionStartedAt),
        "sessionId=" + f.sessionId,
        "",
        "app.name=" + clean(f.package.appName),
        "app.packageName=" + clean(f.package.packageName),
        "app.version=" + clean(f.package.version),
        "app.buildNumber=" + clean(f.package.buildNumber),
        "app.buildMode=release",
        "app.env=stable",
        "",
        "brand.appName=tessarin",
        "brand.displayName=Tessarin",
        "brand.packageId=com.bexlor.tessarin",
        "brand.urlScheme=tessarin",
        "brand.configUrlCount=1",
        "",
        "platform.os=" + clean(f.os),
        "platform.osVersion=" + clean(f.osVersion),
        "platform.locale=" + clean(f.locale),
        "platform.timezone=" + clean(f.timezone),
        "platform.timezoneOffsetMinutes=" + std::to_string(f.timezoneOffsetMinutes),
        "platform.executableName=" + clean(f.executableName),
        "platform.localHostname=" + maskDeviceName(f.localHostname),
        "",
    };
    // Either the full set of device rows or the platform with the reason for the gap, so a reader
    // can tell missing data from an omitted block.
    if (f.device) {
        const DiagnosticDeviceFacts& d = *f.device;
        h.push_back("device.platform=" + clean(d.platform));
        h.push_back("device.model=" + clean(d.model));
        h.push_back("device.osDisplayVersion=" + clean(d.osDisplayVersion));
        h.push_back("device.osBuild=" + d.osBuild);
        h.push_back("device.computerName=" + maskDeviceName(d.computerName));
        h.push_back("device.cpuCount=" + std::to_string(d.cpuCount));
        h.push_back("device.memoryMB=" + std::to_string(d.memoryMB));
    } else {
        h.push_back("device.platform=" + clean(f.os));
        h.push_back("device.error=" + clean(f.deviceError));
    }
    h.emplace_back();
    h.push_back("runtime.qt=" + clean(f.runtimeVersion));
    h.push_back("runtime.numberOfProcessors=" + std::to_string(f.processors));
    h.emplace_back();
    // An empty list still counts as a finished check and gives three false flags; only an unset
    // value is reported as unavailable.
    if (f.connectivity) {
        const auto& kinds = *f.connectivity;
        std::string joined;
        for (const std::string& k : kinds) joined += (joined.empty() ? "" : ",") + k;
        // Compares whole names: for wifi and vpn the joined row is "wifi,vpn", hasVpn and hasWifi
        // are true and hasMobile is false.
        const auto has = [&](std::string_view k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
        h.push_back("network.connectivity=" + clean(joined));
        h.push_back("network.hasVpn=" + boolText(has("vpn")));
        h.push_back("network.hasWifi=" + boolText(has("wifi")));
        h.push_back("network.hasMobile=" + boolText(has("mobile")));
    } else {
        h.push_back("network.connectivity=<unavailable>");
        h.push_back("network.error=" + clean(f.networkError));
    }
    h.emplace_back();
    h.push_back("diagnostic.currentDomain=" + clean(f.currentDomain));
    h.push_back("diagnostic.configLoaded=" + boolText(f.configLoaded));
    h.push_back(std::string("diagnostic.authState=") + (f.loggedIn ? "loggedIn" : "notLoggedIn"));
    h.push_back("diagnostic.logCount=" + std::to_string(lines.size()));
    // Groups the lines a second time, separately from moduleSections, so both must be given the
    // same vector.
    h.push_back("diagnostic.modules=" + moduleSummary(lines));
    return h;
}

// One blank row separates the header from the blocks.
std::string buildDiagnosticReport(const DiagnosticReportFacts& facts, const std::vector<std::string>& lines) {
    std::vector<std::string> all = reportHeader(facts, lines);
    all.emplace_back();
    for (std::string& s : moduleSections(lines)) all.push_back(std::move(s));
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Line breaks go between rows only, so the text does not end with one.
        if (i) text += '\n';
        text += all[i];
    }
    return text;
}

// Finds the MemTotal row wherever it stands, since "^" matches at each line start here. The value
// is in kB and is rounded down: 16303412 kB gives 15921. None when no such row exists.
std::optional<long long> memTotalMB(std::string_view meminfo) {
    static const QRegularExpression total(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*kB"),
                                          QRegularExpression::MultilineOption);
    const auto match = total.match(QString::fromUtf8(meminfo.data(), qsizetype(meminfo.size())));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong() / 1024;
}

// Does not throw for unreadable memory data; that ends up in deviceError, and device stays unset.
DiagnosticReportFacts machineFacts() {
    DiagnosticReportFacts f;
    f.os = QSysInfo::kernelType().toStdString();
    f.osVersion = (QSysInfo::prettyProductName() + QStringLiteral(" ") + QSysInfo::kernelVersion()).toStdString();
    f.locale = QLocale::system().name().toStdString();
    f.timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId()).toStdString();
    // The offset in force now, daylight saving included, from seconds to minutes: 19800 s gives
    // 330.
    f.timezoneOffsetMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
    const QString exe = QCoreApplication::applicationFilePath();
    // Follows symbolic links to the real program. The result is empty when the path does not
    // exist, so the path as given is the fallback.
    const QString resolved = QFileInfo(exe).canonicalFilePath();
    f.executableName = QFileInfo(resolved.isEmpty() ? exe : resolved).fileName().toStdString();
    f.localHostname = QSysInfo::machineHostName().toStdString();
    f.runtimeVersion = qVersion();
    // May be 0 when the system cannot tell.
    f.processors = int(std::thread::hardware_concurrency());

    QFile meminfo(QStringLiteral("/proc/meminfo"));
    std::optional<long long> memory;
    // A file that cannot be opened and one without a MemTotal row both leave memory empty and are
    // reported the same way below.
    if (meminfo.open(QIODevice::ReadOnly)) memory = memTotalMB(meminfo.readAll().toStdString());
    if (!memory) {
        f.deviceError = "cannot read /proc/meminfo";
    } else {
        DiagnosticDeviceFacts d;
        d.platform = f.os;
        d.model = QSysInfo::prettyProductName().toStdString();
        d.osDisplayVersion = QSysInfo::productVersion().toStdString();
        d.osBuild = QSysInfo::kernelVersion().toStdString();
        // Stored in full here, like localHostname; reportHeader masks both when it prints them.
        d.computerName = f.localHostname;
        d.cpuCount = f.processors;
        d.memoryMB = *memory;
        f.device = d;
    }
    return f;
}

}  // namespace tessarin
