/*
 * Collects the diagnostic report and hands it to the user as an encrypted file. exportEncrypted
 * runs in three stages joined by futures: the log is flushed on a pool thread, the report is
 * built, encrypted and written to a scratch file on the application's thread, and the picker's
 * answer completes the promise. plaintext builds its text with the same reportText, so both show
 * the same content for the same state.
 */
#include "accel/diagnostics/diagnostic_export.h"

#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "common/deployment.h"
#include "common/diagnostic_cipher.h"
#include "common/diagnostic_files.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "platform/file_picker.h"

#include <QCoreApplication>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace tessarin {

DiagnosticExport::DiagnosticExport(FilePicker& picker, DiagnosticExportPorts ports)
    : picker_(picker), ports_(std::move(ports)) {}

// The time goes down to the second, so two exports within one second propose the same name.
QString DiagnosticExport::exportFileName(const QDateTime& at) {
    return diagnostic_files::fileToken() + QStringLiteral("-diag-") + at.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".diag");
}

namespace {

// Takes the ports instead of the object, because the export calls it from a continuation that may
// outlive the DiagnosticExport.
std::string reportText(const DiagnosticExportPorts& ports_) {
    DiagnosticLogService& log = diagnosticLog();
    DiagnosticReportFacts facts = ports_.machine ? ports_.machine() : DiagnosticReportFacts{};
    // An error thrown here leaves the function and fails the whole export, unlike a connectivity
    // error, which becomes part of the report.
    facts.package = ports_.packageInfo ? ports_.packageInfo() : PackageInfo{};
    const std::vector<std::string> lines = reportLines(log.memoryLines());
    facts.createdAt = log.now();
    facts.sessionStartedAt = log.sessionStartedAt();
    facts.sessionId = log.sessionId();
    try {
        // Thrown into the handler just below, so an unset port and a failed check look alike in
        // the report.
        if (!ports_.connectivity) throw std::runtime_error("no connectivity check");
        facts.connectivity = ports_.connectivity();
    } catch (...) {
        // The machine port may have filled this in; reportHeader prints networkError only when it
        // is empty.
        facts.connectivity.reset();
        facts.networkError = ErrorSink::describe(std::current_exception());
    }
    facts.currentDomain = AppConfigService::apiBaseUrl();
    facts.configLoaded = AppConfigService::config().has_value();
    facts.loggedIn = AuthService::isLoggedIn();
    return buildDiagnosticReport(facts, lines);
}

}  // namespace

std::string DiagnosticExport::plaintext() const {
    return reportText(ports_);
}

QFuture<std::optional<QString>> DiagnosticExport::exportEncrypted() {
    // QPromise can only be moved, while several callbacks need it, so they share it.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    // As the context of both continuations it brings them back to the application's thread, where
    // the configuration may be read.
    QObject* context = QCoreApplication::instance();
    // The write queue is drained off the UI thread; the lines themselves are
    // taken from memory, never from the cache files.
    // Copies, so the export may end after this object has gone.
    QtConcurrent::run([] { diagnosticLog().flush(); }).then(context, [ports_ = ports_, picker = &picker_, promise, fail,
                                                                      context] {
        std::shared_ptr<TempFile> scratch;
        try {
            const std::string text = reportText(ports_);
            const Deployment& d = deployment();
            const std::string armoured = DiagnosticCipher::encryptText(
                text, ports_.recipientKey.empty() ? d.diagnosticRecipientKey : ports_.recipientKey,
                ports_.formatTag.empty() ? d.diagnosticFormatTag : ports_.formatTag, diagnosticLog().now());
            // Shared with the second continuation, which keeps the file in place while the dialog
            // is open.
            scratch = std::make_shared<TempFile>(TempFile::create());
            QFile& file = scratch->file();
            // The flush matters because the picker gets only a path: bytes still in the buffer
            // would be absent from the file it reads.
            if (file.write(armoured.data(), qint64(armoured.size())) != qint64(armoured.size()) || !file.flush())
                throw FileError("cannot write " + file.fileName().toStdString() + ": " +
                                file.errorString().toStdString());
            // The continuation takes the future rather than its value, so it also runs when saving
            // failed; result then throws into its handler.
            picker->saveFileWithPath(exportFileName(diagnosticLog().now()), scratch->path())
                .then(context, [promise, scratch](QFuture<std::optional<QString>> saved) mutable {
                    try {
                        const std::optional<QString> path = saved.result();
                        scratch.reset();  // the scratch file goes also when the copy failed
                        promise->addResult(path);
                        promise->finish();
                    } catch (...) {
                        scratch.reset();
                        promise->setException(std::current_exception());
                        promise->finish();
                    }
                });
        } catch (...) {
            // Catches failures up to and including the call of the picker; later ones are handled
            // in the inner continuation.
            fail(std::current_exception());
        }
    });
    return promise->future();
}

}  // namespace tessarin
