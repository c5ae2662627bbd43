#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tessarin {

// The one place errors go that nothing else catches: slots, lambdas, event
// handlers and continuations must not let an exception unwind into Qt. Each
// error is written to the diagnostic log (category "Runtime", event
// "zone_uncaught_error") and, when start-up installed a presenter, may be shown.
class ErrorSink final {
public:
    using Presenter = std::function<void(const std::string& message)>;

    static void report(const std::exception_ptr& error, std::string_view where = {});
    // Installs the hook that shows an error to the user; empty detaches.
    static void setPresenter(Presenter presenter);
    // Reports and shows the error (for the callers whose design shows it).
    static void reportAndShow(const std::exception_ptr& error, std::string_view where = {});
    static std::string describe(const std::exception_ptr& error);
};

// Runs work and reports whatever it throws instead of letting it escape.
template <typename F>
void guarded(std::string_view where, F&& work) noexcept {
    try {
        std::forward<F>(work)();
    } catch (...) {
        ErrorSink::report(std::current_exception(), where);
    }
}

}  // namespace tessarin
