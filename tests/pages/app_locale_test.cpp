// The texts follow the language setting while the application runs: the
// catalogue reloads and a shown page retranslates without being rebuilt.
#include "pages/app_locale.h"

#include "pages/home_state_port.h"
#include "pages/scaffold.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"
#include "widgets/manual_clock.h"

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class AppLocaleTest : public test::ManualClockTest {
protected:
    AppLocaleTest() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    ~AppLocaleTest() override { AppLocalizations::load(Locale(QStringLiteral("en"))); }

    void setLocale(std::optional<std::string> locale) {
        container.holder(appSettingProvider).update([&](AppSettingProps a) {
            a.locale = locale;
            return a;
        });
        QCoreApplication::sendPostedEvents();  // the application posts the change to each window
    }

    StateContainer container;
    LocalHomeState state{{}};
};

TEST_F(AppLocaleTest, ALocaleChangeReloadsTheTextsAndRetranslatesTheShownPage) {
    int reloads = 0;
    AppLocale locale(container, [&reloads] { ++reloads; }, nullptr,
                     [] { return QList<Locale>{Locale(QStringLiteral("en"))}; });
    ScaffoldOptions options;
    AppBarSearchState search;
    options.search = search;
    CommonScaffold page(new QWidget(), options, nullptr, &clock, &state);
    page.resize(600, 500);
    page.show();
    page.enterSearch();
    QCoreApplication::sendPostedEvents();
    advance(16ms);
    QPointer<QLineEdit> field = page.searchField();
    ASSERT_TRUE(field);
    const QString english = field->placeholderText();
    EXPECT_EQ(english, QStringLiteral("Search"));

    setLocale("zh_CN");
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(locale.resolved()->languageCode(), QStringLiteral("zh"));
    ASSERT_TRUE(field);  // the same field, retranslated
    EXPECT_NE(field->placeholderText(), english);
    EXPECT_EQ(field->placeholderText(), currentAppLocalizations().search());

    // The same language again loads nothing; back to following the system.
    setLocale("zh_CN");
    EXPECT_EQ(reloads, 1);
    setLocale(std::nullopt);
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(field->placeholderText(), english);
}

}  // namespace
}  // namespace tessarin
