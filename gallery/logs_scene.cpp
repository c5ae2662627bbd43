// The logs page with lines of every level, and empty.

#include "scenes.h"

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/runtime/core_lists.h"
#include "views/logs/logs_view.h"

#include <QVBoxLayout>

namespace tessarin::gallery {

// The caller owns the returned window. The page joins it through the layout, so deleting the
// window deletes the page too.
QWidget* buildLogsScene(const SceneContext& context, bool empty) {
    // The strings are loaded before the view is built, and the setting must parse, as the result
    // is dereferenced.
    AppLocalizations::load(*Locale::fromSetting(context.language));
    auto* window = new QWidget;
    window->setFixedSize(480, 640);
    auto* container = new StateContainer({}, window);
    FixedList<Log> logs(1000);
    if (!empty) {
        const struct {
            LogLevel level;
            const char* text;
        } lines[] = {
            {LogLevel::info, "[APP] start listener"},
            {LogLevel::debug, "[TCP] 127.0.0.1:50412 --> example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]"},
            {LogLevel::warning, "[DNS] resolve api.example.org timed out after 5s, retrying with the fallback servers"},
            {LogLevel::error, "[Provider] update of provider \"remote\" failed: 502 Bad Gateway"},
            {LogLevel::info, "[APP] 已应用配置 Tessarin 订阅"},
        };
        int second = 1;
        // The literal 0 pads a single digit, so the five lines get 10:41:01 to 10:41:05; a tenth
        // would read 10:41:010.
        for (const auto& l : lines) logs.add(Log{l.level, l.text, "2026-12-15 10:41:0" + std::to_string(second++)});
    }
    container->holder(logsProvider).setState(logs);
    auto* page = new LogsView(*container);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // Set before show, so the window gets its show and layout events without appearing on the
    // desktop.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    context.advance(std::chrono::milliseconds(16));
    return window;
}

}  // namespace tessarin::gallery
