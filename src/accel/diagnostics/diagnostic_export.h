#pragma once

// The encrypted diagnostic export: the current session's lines as a report,
// encrypted for the service's operator, written to a private scratch file and
// offered in a save dialog under "<token>-diag-yyyyMMdd-HHmmss.diag".

#include "accel/diagnostics/diagnostic_report.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class FilePicker;

struct DiagnosticExportPorts {
    // Throws when the package information cannot be read.
    std::function<PackageInfo()> packageInfo;
    // The machine's description (device failures already folded in).
    std::function<DiagnosticReportFacts()> machine = machineFacts;
    // The reported connectivity kind names; throws when the check fails.
    std::function<std::vector<std::string>()> connectivity;
    // Base64 recipient point and format tag; empty takes the deployment's.
    std::string recipientKey;
    std::string formatTag;
};

class DiagnosticExport final {
public:
    DiagnosticExport(FilePicker& picker, DiagnosticExportPorts ports);

    // The saved path, or none when the save dialog was cancelled. Waits for
    // the diagnostic write queue first; reads only the memory lines.
    // Failures (package information, encryption, scratch file, dialog)
    // reach the future; the scratch file is gone in every case. The picker
    // must outlive the future; this object need not.
    QFuture<std::optional<QString>> exportEncrypted();

    // The plaintext the export would encrypt now (no waiting).
    [[nodiscard]] std::string plaintext() const;
    [[nodiscard]] static QString exportFileName(const QDateTime& at);

private:
    FilePicker& picker_;
    DiagnosticExportPorts ports_;
};

}  // namespace tessarin
