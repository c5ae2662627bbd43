#pragma once

// The plaintext of a diagnostic export: key=value header lines about the
// application, the machine, the network and the service state, then the
// current session's lines grouped into one section per category.

#include "providers/global_state.h"

#include <QDateTime>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

struct DiagnosticDeviceFacts {
    std::string platform;  // the kernel type, "linux" here
    std::string model;
    std::string osDisplayVersion;
    std::string osBuild;
    std::string computerName;  // unmasked; the report masks it
    int cpuCount = 0;
    long long memoryMB = 0;
};

// Everything the header says besides the lines themselves. A device or
// network error replaces its lines by two error lines.
struct DiagnosticReportFacts {
    QDateTime createdAt;
    QDateTime sessionStartedAt;
    std::string sessionId;
    PackageInfo package;
    std::string os;  // the kernel type
    std::string osVersion;
    std::string locale;
    std::string timezone;
    int timezoneOffsetMinutes = 0;
    std::string executableName;
    std::string localHostname;  // unmasked
    std::optional<DiagnosticDeviceFacts> device;
    std::string deviceError;
    std::string runtimeVersion;
    int processors = 0;
    std::optional<std::vector<std::string>> connectivity;  // kind names
    std::string networkError;
    std::string currentDomain;
    bool configLoaded = false;
    bool loggedIn = false;
};

// "<empty>" for a blank name, "****" up to 4 characters, else the first two,
// "***" and the last two.
[[nodiscard]] std::string maskDeviceName(std::string_view name);

// The category of a line: its second bracketed identifier, "Other" without one.
[[nodiscard]] std::string diagnosticLineCategory(std::string_view line);

// Memory lines with trailing white space removed, blank ones dropped.
[[nodiscard]] std::vector<std::string> reportLines(const std::vector<std::string>& memoryLines);

// "Auth:认证(2),Other:其他(1)" style, cleaned; "<empty>" without lines.
[[nodiscard]] std::string moduleSummary(const std::vector<std::string>& lines);
[[nodiscard]] std::vector<std::string> moduleSections(const std::vector<std::string>& lines);
[[nodiscard]] std::vector<std::string> reportHeader(const DiagnosticReportFacts& facts,
                                                    const std::vector<std::string>& lines);
// Header, one empty line, sections; "\n" between, none at the end.
[[nodiscard]] std::string buildDiagnosticReport(const DiagnosticReportFacts& facts,
                                                const std::vector<std::string>& lines);

// "yyyy-MM-ddTHH:mm:ss.zzz", local, no zone.
[[nodiscard]] std::string reportTime(const QDateTime& at);

// This machine as the header describes it (QSysInfo, /proc/meminfo, the
// running executable); time stamps, session, package, network and service
// state are left for the caller.
[[nodiscard]] DiagnosticReportFacts machineFacts();
// Parses "MemTotal: <kB> kB" of /proc/meminfo text into megabytes; none when absent.
[[nodiscard]] std::optional<long long> memTotalMB(std::string_view meminfo);

}  // namespace tessarin
