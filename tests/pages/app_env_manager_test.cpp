// The outermost wrapper marks a pre-release run and nothing else.
#include "pages/app_env_manager.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(AppEnvManager, OnlyAPreReleaseRunWearsTheCornerBannerAndClicksPassIt) {
    for (const bool preRelease : {false, true}) {
        auto* child = new QWidget();
        AppEnvManager env(child, preRelease);
        env.resize(800, 600);
        env.show();
        EXPECT_EQ(child->parentWidget(), &env);
        EXPECT_EQ(child->geometry(), env.rect());
        if (!preRelease) {
            EXPECT_EQ(env.banner(), nullptr);
            continue;
        }
        ASSERT_NE(env.banner(), nullptr);
        EXPECT_EQ(env.banner()->geometry().topRight(), env.rect().topRight());
        EXPECT_TRUE(env.banner()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Drawn: white text on the ribbon lies in the corner.
        const QImage shot = env.grab().toImage();
        bool white = false;
        const QRect corner = env.banner()->geometry();
        for (int y = corner.top(); y <= corner.bottom() && !white; ++y)
            for (int x = corner.left(); x <= corner.right() && !white; ++x) white = shot.pixelColor(x, y) == Qt::white;
        EXPECT_TRUE(white);
    }
}

}  // namespace
}  // namespace tessarin
