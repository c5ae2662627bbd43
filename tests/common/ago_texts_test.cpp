/*
 * Checks that the text for an elapsed time comes from the localization loaded at the moment of the
 * call, unless the caller hands in a fixed set of texts.
 */
#include "common/format.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(AgoTexts, FollowTheLoadedLanguage) {
    using namespace std::chrono;
    const auto threeDays = duration_cast<microseconds>(hours(72));
    AppLocalizations::load(Locale(QStringLiteral("en")));
    EXPECT_EQ(lastUpdateTimeDesc(threeDays), "3 days ago");
    AppLocalizations::load(Locale(QStringLiteral("ru")));
    const auto russian = lastUpdateTimeDesc(threeDays);
    EXPECT_NE(russian, "3 days ago");
    EXPECT_EQ(russian, AppLocalizations::current()->daysAgo(3).toStdString());
    // The fixed English texts stay English whatever is loaded.
    EXPECT_EQ(lastUpdateTimeDesc(threeDays, AgoTexts::english()), "3 days ago");
    // Loading is process-wide, so English is put back for later tests.
    AppLocalizations::load(Locale(QStringLiteral("en")));
}

}  // namespace
}  // namespace tessarin
