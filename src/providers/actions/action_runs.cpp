/*
 * Gets an error's text by rethrowing it, so the pointer must not be null; foreign exception types
 * share one fixed text.
 */
#include "providers/actions/action_runs.h"

#include <exception>

namespace tessarin {

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace tessarin
