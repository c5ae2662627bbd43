/*
 * Carries a failed run to the log and the screen, and works out the user agent. An error caught by
 * safeRun goes to report, which logs it first and then shows it through a callback given to
 * setPresenters. With no callback the notice path drops the text, while the message path throws
 * and so fails the run's future. ua() asks its sources again on each call, so a changed setting
 * counts from the next reading.
 */
#include "providers/global_state.h"

#include "common/error_sink.h"

#include <QCoreApplication>

#include <stdexcept>

namespace tessarin {

namespace {

// None, empty and all-whitespace text give none, which lets ua() move on to its next candidate.
// For "  abc " first is 2 and last is 4, so 4 - 2 + 1 = 3 characters are kept.
std::optional<std::string> trimmedValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t\r\n\f\v");
    return text->substr(first, last - first + 1);
}

std::string inQuotes(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "<null>"; }

}  // namespace

// The context object belongs to the thread that constructs it, and then(context_) delivers there,
// so the first globalState() call decides where the run continuations execute.
GlobalState::GlobalState() : context_(new QObject()) {}

GlobalState& globalState() {
    // Never destroyed: continuations may still name it while the process ends.
    static GlobalState* instance = new GlobalState();
    return *instance;
}

// Presenters, user agent sources and context_ stay as they are. The container pointer is only
// forgotten, not deleted, since its builder owns it.
void GlobalState::resetStartupValues() {
    coreSHA256.reset();
    packageInfo.reset();
    accentColor.reset();
    container.reset();
    measure.reset();
    theme.reset();
    corePalette.reset();
    isPreRelease = true;
    isAttached = false;
    needsInitStatus = true;
    lastConfigDigest.reset();
}

void GlobalState::report(const std::exception_ptr& error, const RunOptions& options) const {
    const std::string message = ErrorSink::describe(error);
    CommonPrint::log((options.title ? *options.title : std::string("null")) + " ===> " + message, LogLevel::warning);
    if (options.silence) showNotifier(message);
    else (void)showMessage(message, options.title);
}

void GlobalState::showNotifier(const std::string& text) const {
    if (text.empty() || !presenters_.notice) return;
    presenters_.notice(text);
}

QFuture<std::optional<bool>> GlobalState::showMessage(const std::string& message,
                                                      const std::optional<std::string>& title,
                                                      bool cancelable) const {
    if (presenters_.dialog) return presenters_.dialog(title, message, cancelable);
    if (!presenters_.message) throw std::runtime_error("there is no window to show the message in");
    presenters_.message(title, message);
    return QtFuture::makeReadyFuture(std::optional<bool>());
}

QFuture<std::optional<bool>> GlobalState::showAllUpdatingMessagesDialog(
    const std::vector<UpdatingMessage>& messages) const {
    if (!presenters_.updatingMessages) throw std::runtime_error("there is no window to show the list in");
    return presenters_.updatingMessages(messages);
}

std::string GlobalState::builtInUa() const {
    std::string version = uaSources_.packageVersion;
    if (version.empty() && packageInfo.isSet()) version = packageInfo.get().version;
    if (version.empty()) version = QCoreApplication::applicationVersion().toStdString();
    return "Moravel/v" + version + " clash-verge Platform/windows";
}

std::string GlobalState::ua() const {
    const std::optional<std::string> manual = uaSources_.manual ? uaSources_.manual() : std::nullopt;
    const std::optional<std::string> remote = uaSources_.remoteDefault ? uaSources_.remoteDefault() : std::nullopt;
    const std::string builtIn = builtInUa();
    std::string effective;
    // The order is the priority. A manual value of "  " with no remote one falls through to the
    // built-in text, which is never blank, so effective always gets a value.
    for (const auto& candidate : {manual, remote, std::optional<std::string>(builtIn)}) {
        if (auto value = trimmedValue(candidate)) {
            effective = *value;
            break;
        }
    }
    CommonPrint::log("[UA] effective=" + inQuotes(effective) + " manual=" + inQuotes(manual) +
                     " ossDefault=" + inQuotes(remote) + " appDefault=" + inQuotes(builtIn));
    return effective;
}

}  // namespace tessarin
