/*
 * Builds a fixed-size window that is laid out without appearing on screen, with a navigator over a
 * placeholder page, and opens one update dialog on it as the moment asks. The scene's clock is
 * advanced once before the dialog opens and once after.
 */
#include "accel/views/account/update_dialog.h"
#include "l10n/l10n.h"
#include "pages/placeholder_page.h"
#include "scenes.h"
#include "widgets/navigator.h"

#include <QVBoxLayout>

namespace tessarin::gallery {

QWidget* buildUpdateScene(const SceneContext& context, UpdateMoment moment) {
    // The language is "en", "zh_CN", "ja" or "ru".
    const auto parts = context.language.split(QLatin1Char('_'));
    // "zh_CN" splits into "zh" and "CN" and loads a two-part locale; "ja" has one part and takes
    // the other branch.
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
    auto* window = new QWidget();
    window->setFixedSize(480, 600);
    auto* root = new Navigator(new PlaceholderPage(PageLabel::home));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    // Set before show(), so the window is shown and laid out for Qt without coming up on the
    // screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(100));

    UpdateCheckResult result;
    result.hasUpdate = true;
    result.latestVersion = "2.4.0";
    result.downloadUrl = "https://downloads.example.com/tessarin-2.4.0.exe";
    switch (moment) {
        case UpdateMoment::forced:
            result.forceUpdate = true;
            result.notes = "Security fixes for the connection handshake.";
            (void)showUpdateDialog(root, result);
            break;
        case UpdateMoment::notes: {
            std::string notes;
            for (int i = 1; i <= 12; ++i)
                notes += "• Improvement " + std::to_string(i) + ": faster node switching and steadier delays\n";
            result.notes = notes;
            (void)showUpdateDialog(root, result);
            break;
        }
        // The flag alone parts these two moments: false for up to date, true for a failed check.
        case UpdateMoment::upToDate: (void)showUpdateResultDialog(root, false); break;
        case UpdateMoment::checkError: (void)showUpdateResultDialog(root, true); break;
    }
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
