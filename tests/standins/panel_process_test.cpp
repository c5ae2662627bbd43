/*
 * Starts the panel executable and judges it from outside, by its printed lines, its HTTP answers
 * and its exit code. The longest test takes credentials and codes from the printed lines, uses
 * them through clients, then starts a second process on the same data folder and looks for the
 * same accounts, order and plan. The shorter ones check how the panel identifies itself and how it
 * refuses a bad port.
 */
#include "panel_harness.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessarin::test {
namespace {

// Gives the rest of the line behind the first occurrence of the marker: "coupons: A" with
// "coupons: " gives "A". A line without the marker gives an empty string, which the callers' later
// checks then reject.
std::string after(const std::string& line, const std::string& marker) {
    const auto at = line.find(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

// The executable as a person runs it: printed credentials, a code printed
// for registration, a payment through the page, and all of it still there
// after a restart.
TEST(PanelProcess, SignInRegisterPayRestartAndStillFindIt) {
    QTemporaryDir data;
    // Declared outside the block because they are compared with what the second process knows,
    // after the first one and its clients are gone.
    std::string email, password, tradeNo;
    {
        PanelProcess panel(data.path());
        ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
        ASSERT_EQ(panel.lines().front().find("tessarinPanel listening on http://127.0.0.1:"), 0u);
        const std::string account = after(panel.waitForLine("demo account: "), "demo account: ");
        email = account.substr(0, account.find(" / "));
        // Skips the three characters of the separator: in "a@b / pw" it starts at 3, so the
        // password starts at 6.
        password = account.substr(account.find(" / ") + 3);
        EXPECT_FALSE(panel.waitForLine("gift card: ").empty());
        EXPECT_FALSE(panel.waitForLine("coupons: ").empty());
        const std::string deploymentFile = after(panel.waitForLine("deployment file: "), "deployment file: ");
        QFile file(QString::fromStdString(deploymentFile));
        ASSERT_TRUE(file.exists());
        // The mask leaves only the read bits of group and others; comparing with an empty set
        // requires both to be clear and ignores the remaining bits.
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        PanelClient client(panel.url());
        ASSERT_TRUE(client.login(email, password));
        const std::string trade = client.postJson("/user/order/save", {{"plan_id", 2}, {"period", "quarter_price"}})
                                      .data()
                                      .get<std::string>();
        // Checkout answers with the address of a payment page. The POST to that address below is
        // what pays the order, so it has to come before the order's state is checked.
        const std::string payUrl =
            client.postForm("/user/order/checkout", "trade_no=" + QByteArray::fromStdString(trade) + "&method=2")
                .data()
                .get<std::string>();
        EXPECT_TRUE(client.send("POST", QString::fromStdString(payUrl), {}, {}).body.contains("支付成功"));
        tradeNo = trade;

        // A client of its own, so that the registration does not run in the demo account's
        // session.
        PanelClient stranger(panel.url());
        ASSERT_TRUE(stranger.postJson("/passport/comm/sendEmailVerify", {{"email", "fresh@example.test"}}).ok());
        // The wait matches on the address alone; the code is whatever follows the first "): " of
        // that line.
        const std::string code = after(panel.waitForLine("email code for fresh@example.test"), "): ");
        ASSERT_EQ(code.size(), 6u);
        ASSERT_TRUE(stranger.postJson("/passport/auth/register", {{"email", "fresh@example.test"},
                                                                 {"password", "fresh-password"},
                                                                 {"email_code", code}})
                        .ok());
    }
    // Made only after the block has destroyed the first process object, so the two do not share
    // the folder at the same time.
    PanelProcess again(data.path());
    // The same password must be printed again: a restart that made new credentials would fail
    // here.
    EXPECT_NE(after(again.waitForLine("demo account: "), "demo account: ").find(password), std::string::npos);
    PanelClient client(again.url());
    ASSERT_TRUE(client.login(email, password));
    const PanelReply order = client.get(QStringLiteral("/user/order/detail?trade_no=") + QString::fromStdString(tradeNo));
    ASSERT_TRUE(order.ok());
    EXPECT_EQ(order.data()["status"], 3);
    // Plan 2 is the one ordered before the restart, so this shows that the payment reached the
    // subscription and was stored.
    EXPECT_EQ(client.get("/user/getSubscribe").data()["plan_id"], 2);
    EXPECT_TRUE(PanelClient(again.url()).login("fresh@example.test", "fresh-password"));
}

// scripts/run.sh asks a port that is taken who serves it: our panel for this
// data folder is used, anything else is refused.
TEST(PanelProcess, NamesItselfAndItsDataFolder) {
    QTemporaryDir data;
    PanelProcess panel(data.path());
    const PanelReply reply = PanelClient(panel.url()).get(QStringLiteral("/tessarin-panel"));
    ASSERT_TRUE(reply.ok()) << reply.body.toStdString();
    EXPECT_EQ(reply.data()["program"], "tessarinPanel");
    EXPECT_EQ(reply.data()["data"], QDir(data.path()).absolutePath().toStdString());
}

// 99999 is above 65535, the highest TCP port. The process has to end by itself within the wait,
// with a failing code and the reason on standard error.
TEST(PanelProcess, BadArgumentsEndWithAMessage) {
    QProcess process;
    process.start(panelProgram(), {QStringLiteral("--port"), QStringLiteral("99999")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("bad port"));
}

}  // namespace
}  // namespace tessarin::test
