/*
 * Writes errors to the diagnostic log and, for callers that ask, passes their text to a presenter
 * hook. One mutex guards the hook, which is copied under the lock and called after it, so a
 * presenter may install another. Without a presenter the error is only logged.
 */
#include "common/error_sink.h"

#include "common/diagnostic_log.h"

#include <mutex>

namespace tessarin {
namespace {

std::mutex& presenterMutex() {
    // Function-local statics are built on first use, so the order in which other files initialise
    // their globals does not matter.
    static std::mutex mutex;
    return mutex;
}

ErrorSink::Presenter& presenter() {
    static ErrorSink::Presenter instance;
    return instance;
}

}  // namespace

void ErrorSink::report(const std::exception_ptr& error, std::string_view where) {
    try {
        Json fields = Json::object();
        if (!where.empty()) fields["where"] = std::string(where);
        diagnosticLog().exception("Runtime", "zone_uncaught_error", error, {}, {}, std::move(fields));
    } catch (...) {
        // The sink itself never throws.
    }
}

void ErrorSink::setPresenter(Presenter newPresenter) {
    std::lock_guard lock(presenterMutex());
    presenter() = std::move(newPresenter);
}

void ErrorSink::reportAndShow(const std::exception_ptr& error, std::string_view where) {
    report(error, where);
    Presenter current;
    {
        std::lock_guard lock(presenterMutex());
        current = presenter();
    }
    if (!current) return;
    // The error is logged by now, so a presenter that throws is ignored.
    try {
        current(describe(error));
    } catch (...) {
    }
}

std::string ErrorSink::describe(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace tessarin
