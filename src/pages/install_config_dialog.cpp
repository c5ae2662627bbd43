/*
 * Asks whether the URL of an install link should become a profile, and runs the import callback
 * when the dialog's answer is yes.
 */
#include "pages/install_config_dialog.h"

#include "l10n/l10n.h"

namespace tessarin {

std::vector<MessageSpan> installConfigMessage(const QString& url) {
    const auto& texts = currentAppLocalizations();
    return {
        {texts.doYouWantToPass(), false},
        {QStringLiteral(" %1 ").arg(url), true},
        {texts.createProfile(), false},
    };
}

MessageDialog* makeInstallConfigDialog(const QString& url) {
    const auto& texts = currentAppLocalizations();
    return new MessageDialog(texts.addProfile(), installConfigMessage(url), {texts.cancel(), texts.confirm()}, true);
}

QFuture<void> handleInstallConfig(QWidget* context, const QString& url, AddProfileFromUrl addProfileFormURL) {
    auto answer = showMessageDialog(context, makeInstallConfigDialog(url));
    // The continuation runs after this function has returned, so it holds the URL and the callback
    // by value. An empty answer is not equal to true and imports nothing.
    return answer.then(context, [url, add = std::move(addProfileFormURL)](std::optional<bool> confirmed) {
        if (confirmed == true && add) add(url);
    });
}

}  // namespace tessarin
