// The process-wide error hooks of the diagnostic log: Qt's message handler,
// the terminate handler and the guard of the application's event dispatch.

#include "common/diagnostic_log.h"

#include <QtGlobal>

#include <atomic>
#include <exception>

namespace tessarin {
namespace {

QtMessageHandler previousMessageHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;
// A message raised while one is being logged goes straight to the previous
// handler instead of round again. It starts true on purpose: mold 1.10 lays a
// zero-filled thread-local out just before the writable segment, so the
// loader's read-only pass either fails ("cannot apply additional memory
// protection") or takes the last page of code with it.
thread_local bool handlerFree = true;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && handlerFree) {
        handlerFree = false;
        try {
            std::string where;
            if (context.file) where = std::string(context.file) + ":" + std::to_string(context.line);
            if (context.function) where += (where.empty() ? "" : " ") + std::string(context.function);
            const Json fields{{"library", context.category ? context.category : "qt"},
                              {"context", where},
                              {"silent", false}};
            const char* kind = type == QtWarningMsg ? "QtWarningMsg" : type == QtCriticalMsg ? "QtCriticalMsg"
                                                                                              : "QtFatalMsg";
            diagnosticLog().exception("Runtime", "framework_error", kind, message.toStdString(), {}, {}, {}, fields);
            if (type == QtFatalMsg) diagnosticLog().flush();
        } catch (...) {
        }
        handlerFree = true;
    }
    if (previousMessageHandler) previousMessageHandler(type, context, message);
}

void terminateHandler() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        try {
            diagnosticLog().exception("Runtime", "platform_dispatcher_error", std::current_exception());
            diagnosticLog().flush();
        } catch (...) {
        }
    }
    if (previousTerminate) previousTerminate();
    std::abort();
}

}  // namespace

void DiagnosticLogService::installGlobalHandlers() {
    {
        std::lock_guard lock(mutex_);
        if (handlersInstalled_) return;
        handlersInstalled_ = true;
    }
    previousMessageHandler = qInstallMessageHandler(messageHandler);
    previousTerminate = std::set_terminate(terminateHandler);
}

bool DiagnosticLogService::guardedDispatch(const std::function<bool()>& dispatch) noexcept {
    try {
        return dispatch();
    } catch (...) {
        try {
            instance().exception("Runtime", "platform_dispatcher_error", std::current_exception());
        } catch (...) {
        }
        return false;
    }
}

}  // namespace tessarin
