/*
 * Turns the import's text lines into console output and diagnostic entries. The wording of a line
 * steers it: "trace <name> start" opens a trace, "trace <name> failed" ends it with an error, and
 * other lines are attached to the innermost open trace of their category. A stage of exactly
 * "success" ends that innermost trace. The open traces are shared by the returned function and its
 * copies and carry no lock, so calls must not overlap.
 */
#include "accel/subscription/subscription_log.h"

#include "common/diagnostic_log.h"
#include "common/print.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tessarin {

namespace {

constexpr std::string_view kSubscriptionTracePrefix = "trace ";

// The traces open per category, innermost last.
struct SubscriptionTraces {
    std::map<std::string, std::vector<DiagnosticTrace>> byCategory;

    // Removes each trace of that name in the category, wherever it stands; traces with other names
    // keep their order.
    void close(const std::string& category, const std::string& name) {
        auto& open = byCategory[category];
        std::erase_if(open, [&](const DiagnosticTrace& t) { return t.event() == name; });
    }
};

// "race_start count=3" gives "race_start"; "single url response url=..." gives
// "single_url_response": the words before the first key=value, joined.
std::string subscriptionStageOf(const std::string& text) {
    std::string stage;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last word has no space after it; find then gives npos and the minimum turns that
        // into the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // A leading or doubled space gives an empty word and ends the stage as well. A text that
        // opens with a key=value leaves no words and becomes "log".
        if (word.empty() || word.find('=') != std::string::npos || word == "|") break;
        if (!stage.empty()) stage += '_';
        stage += word;
        at = end + 1;
    }
    return stage.empty() ? std::string("log") : stage;
}

void writeSubscriptionLine(DiagnosticLogService& log, SubscriptionTraces& open, const std::string& category, LogLevel level,
           const std::string& text) {
    if (text.starts_with(kSubscriptionTracePrefix)) {
        const std::string rest = text.substr(kSubscriptionTracePrefix.size());
        // "trace auto_import failed error=x" gives the name "auto_import" and the tail "failed
        // error=x". Without a second space the tail is empty, and the line is logged like an
        // ordinary one.
        const std::size_t space = rest.find(' ');
        const std::string name = rest.substr(0, space);
        const std::string tail = space == std::string::npos ? std::string() : rest.substr(space + 1);
        if (tail.starts_with("start")) {
            // A run that never ended leaves its trace behind: the new one replaces it.
            open.close(category, name);
            // "start" has 5 characters and a space follows, so "start url=a" leaves "url=a" and a
            // bare "start" leaves no detail.
            const std::string detail = tail.size() > 5 ? tail.substr(6) : std::string();
            Json context = Json::object();
            if (!detail.empty()) context["detail"] = detail;
            open.byCategory[category].push_back(log.trace(category, name, context));
            return;
        }
        if (tail.starts_with("failed")) {
            auto& traces = open.byCategory[category];
            // Searched from the innermost outwards. If no trace of that name is open, the line
            // falls through and is logged as a plain stage line.
            for (auto it = traces.rbegin(); it != traces.rend(); ++it) {
                if (it->event() != name) continue;
                // 13 is the length of "failed error=", so only the reason itself remains.
                const std::string error = tail.starts_with("failed error=") ? tail.substr(13) : tail;
                it->error(std::make_exception_ptr(std::runtime_error(error)));
                // Erasing invalidates `it` and the loop's range, so the return has to follow at
                // once.
                open.close(category, name);
                return;
            }
        }
    }
    auto& traces = open.byCategory[category];
    const std::string stage = subscriptionStageOf(text);
    const Json fields{{"message", text}};
    if (traces.empty()) {
        log.event(category, "subscription", level, stage, {}, fields);
        return;
    }
    const DiagnosticTrace& current = traces.back();
    // An error line does not end the trace by itself. It goes out as an event with the trace's id
    // and elapsed time, and the trace stays open for the lines that follow.
    if (level == LogLevel::error) {
        log.event(category, current.event(), level, stage, current.traceId(),
                  Json{{"message", text}, {"elapsedMs", current.elapsedMs()}});
    } else if (level == LogLevel::warning) {
        current.warning(stage, fields);
    } else {
        current.info(stage, fields);
    }
    // A success ends the innermost trace of its category.
    if (stage == "success") traces.pop_back();
}

}  // namespace

SubscriptionLog subscriptionLog(DiagnosticLogService* log) {
    // Shared because std::function may be copied: a trace opened through one copy must be found
    // through another.
    auto open = std::make_shared<SubscriptionTraces>();
    return [open, log](const char* category, LogLevel level, const std::string& text) {
        commonPrint("[" + std::string(category) + "] " + text, level);
        try {
            // With no log given, the process-wide one is looked up for each line and not once at
            // creation.
            writeSubscriptionLine(log ? *log : diagnosticLog(), *open, category, level, text);
        } catch (...) {
            // Logging never fails the import.
        }
    };
}

}  // namespace tessarin
