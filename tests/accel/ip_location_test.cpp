/*
 * Checks the reading of an IP location answer, its text block for a ticket, and the fetch that
 * joins request and reading. The first two work on plain values; the fetch test talks to an HTTP
 * server on the local machine. Failure at any of the tested points ends as an empty optional, not
 * as an error.
 */
#include "accel/api/ip_location.h"

#include "support/test_support.h"

#include <QHttpServer>
#include <QHttpServerResponse>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(IpLocationParse, Table) {
    struct Case {
        const char* body;
        std::optional<IpLocationInfo> expected;
    };
    // The address decides whether there is a result: a blank, null or missing one gives none,
    // while an unusable location just becomes empty. List entries are trimmed, blanks and nulls
    // dropped and the rest joined by one space; 1 and true are turned into text, but a location
    // that is not a list is ignored.
    const Case cases[] = {
        {R"({"data":{"ip":" 203.0.113.7 ","location":[" 中国 ",""," 上海 ",null,"电信"]}})",
         IpLocationInfo{"203.0.113.7", "中国 上海 电信"}},
        {R"({"data":{"ip":"203.0.113.7","location":"中国 上海"}})", IpLocationInfo{"203.0.113.7", ""}},
        {R"({"data":{"ip":"203.0.113.7"}})", IpLocationInfo{"203.0.113.7", ""}},
        {R"({"data":{"ip":"203.0.113.7","location":[1,true]}})", IpLocationInfo{"203.0.113.7", "1 true"}},
        {R"({"data":{"ip":"   ","location":["x"]}})", std::nullopt},
        {R"({"data":{"ip":null}})", std::nullopt},
        {R"({"data":{"location":["x"]}})", std::nullopt},
        {R"({"data":"203.0.113.7"})", std::nullopt},
        {R"(["203.0.113.7"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(IpLocationService::parse(c.body), c.expected);
    }
}

TEST(IpLocationParse, TicketBlock) {
    EXPECT_EQ((IpLocationInfo{"203.0.113.7", "中国 上海"}).toTicketText(),
              "-------------\n客户端网络信息\n创建工单时的公网出口 IP：203.0.113.7\n创建工单时的位置：中国 上海\n-------------");
    EXPECT_EQ((IpLocationInfo{"203.0.113.7", ""}).toTicketText(),
              "-------------\n客户端网络信息\n创建工单时的公网出口 IP：203.0.113.7\n创建工单时的位置：--\n-------------");
}

TEST(IpLocationFetch, AnswersOnlyFromA2xxBodyAndNeverFails) {
    QHttpServer server;
    server.route("/json", [] {
        return QHttpServerResponse("application/json", QByteArray(R"({"data":{"ip":"198.51.100.2","location":["A"]}})"));
    });
    server.route("/broken", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError); });
    // Port 0 lets the system choose a free port.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    const auto at = [port](const char* path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); };

    auto good = IpLocationService::fetch(at("/json"));
    ASSERT_TRUE(test::waitFor(good));
    EXPECT_EQ(good.result(), (IpLocationInfo{"198.51.100.2", "A"}));
    for (const QString& address : {at("/broken"), QStringLiteral("file:///etc/hostname"), QString()}) {
        SCOPED_TRACE(address.toStdString());
        auto none = IpLocationService::fetch(address);
        ASSERT_TRUE(test::waitFor(none));
        // result() would rethrow a stored exception, so this line also proves that the future did
        // not fail.
        EXPECT_EQ(none.result(), std::nullopt);
    }
}

}  // namespace
}  // namespace tessarin
