/*
 * Builds a 480 by 600 frame around a navigator with a placeholder home page, lets 100 ms pass,
 * opens the dialog the moment calls for, and lets another 400 ms pass before handing the frame
 * back. The pre-release moment opens no dialog; it wraps the navigator in AppEnvManager instead,
 * while the dialogs are opened from the navigator itself.
 */
#include "accel/views/home/exhausted_dialog.h"
#include "l10n/l10n.h"
#include "pages/app_env_manager.h"
#include "pages/placeholder_page.h"
#include "pages/updating_messages_dialog.h"
#include "scenes.h"
#include "widgets/navigator.h"

#include <QVBoxLayout>

namespace tessarin::gallery {

QWidget* buildAppStateScene(const SceneContext& context, AppStateMoment moment) {
    // The language is "en", "zh_CN", "ja" or "ru".
    const auto parts = context.language.split(QLatin1Char('_'));
    // "zh_CN" splits into two parts and "ja" into one, so parts[1] is read only when it exists.
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
    auto* root = new Navigator(new PlaceholderPage(PageLabel::home));
    QWidget* window = root;
    if (moment == AppStateMoment::preRelease) window = new AppEnvManager(root, true);
    auto* frame = new QWidget();
    frame->setFixedSize(480, 600);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window);
    // Set before show(), so the frame counts as visible and gets laid out without a window
    // appearing.
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    frame->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(100));
    switch (moment) {
        case AppStateMoment::exhausted: (void)showExhaustedDialog(root); break;
        case AppStateMoment::failedUpdates: {
            std::vector<UpdatingRow> rows;
            for (int i = 1; i <= 5; ++i) {
                rows.push_back({QStringLiteral("Subscription %1").arg(i),
                                QStringLiteral("Connection timed out while downloading the profile from the provider")});
            }
            (void)showUpdatingMessagesDialog(root, std::move(rows));
            break;
        }
        case AppStateMoment::preRelease: break;
    }
    context.advance(std::chrono::milliseconds(400));
    return frame;
}

}  // namespace tessarin::gallery
