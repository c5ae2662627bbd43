/*
 * Runs ProfileFiles from request to installed file against local servers, with a fake validator in
 * place of the core. A download goes to a scratch file in the temporary folder, the validator
 * judges it, and only a passed file replaces the profile's own; the label and the usage figures
 * come from the response headers. The failure tests therefore look at three things: the error
 * text, the earlier profile's bytes and an empty temporary folder. Addresses carry a marker token
 * that must not turn up in errors or logs.
 */
#include "core/profile_download.h"

#include "common/app_path.h"
#include "common/net/request.h"
#include "l10n/l10n.h"
#include "support/bulk_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

// Must not contain "broken", the word the fake validator rejects. Saved files are compared with it
// byte for byte.
constexpr const char* kGoodYaml = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

// Serves "/sub" with whatever body and headers the test sets.
class SubscriptionServer {
public:
    // Body and headers are read at each request, so a test can change them between two downloads.
    // Any path without a route of its own here is left to QHttpServer.
    SubscriptionServer() {
        server_.route("/sub", [this](const QHttpServerRequest& request) {
            lastQuery = request.url().query();
            QHttpServerResponse response("text/yaml", body);
            for (const auto& [name, value] : headers) response.addHeader(name, value);
            return response;
        });
        server_.route("/missing", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    // The default address carries a token in its query, so a leak can be found by searching for
    // that one word.
    std::string url(const char* path = "/sub?token=SECRET-TOKEN") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path).toStdString();
    }
    QByteArray body = kGoodYaml;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QString lastQuery;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

// Answers every connection with the given bytes as they are, so a test can
// send what QHttpServer would tidy up (a header twice, a stalled answer).
class RawHttpServer {
public:
    // The request is not parsed: the first bytes to arrive on a connection trigger the answer,
    // whatever the path.
    RawHttpServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                // Answered once per connection; a flag on the socket, as a
                // later socket may be allocated where a deleted one was.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    (void)socket->readAll();
                    if (socket->property("answered").toBool()) return;
                    socket->setProperty("answered", true);
                    socket->write(answer);
                    // Pending bytes go out before the close. With closeAfter off the connection
                    // stays open after the answer, which is how a body that never ends is made.
                    if (closeAfter) socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string url() const { return QStringLiteral("http://127.0.0.1:%1/sub?token=SECRET-TOKEN").arg(server_.serverPort()).toStdString(); }

    QByteArray answer;
    bool closeAfter = true;
    // Lets a test wait until the client has really connected before it moves a manual clock.
    int connections = 0;

private:
    QTcpServer server_;
};

// Stands in for the core: a file is valid unless it contains "broken".
struct FakeValidator {
    // Paths are noted before anything else happens, so a file counts as judged even if it cannot
    // be read or the core gives no answer.
    std::vector<QString> paths;
    bool answer = true;
    // An empty string is the verdict "valid" and any other text is the reason for refusal; a core
    // that does not answer is an exception in the future instead. The returned function points at
    // this object, which must outlive the ProfileFiles that uses it.
    ProfileFiles::Validator fn() {
        return [this](const QString& path) {
            paths.push_back(path);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return QtFuture::makeReadyFuture(std::string("cannot read"));
            if (!answer) {
                return QtFuture::makeExceptionalFuture<std::string>(
                    std::make_exception_ptr(std::runtime_error("core did not answer")));
            }
            const bool broken = file.readAll().contains("broken");
            return QtFuture::makeReadyFuture(std::string(broken ? "yaml: line 1: broken profile" : ""));
        };
    }
};

class ProfileDownloadTest : public ::testing::Test {
protected:
    // Some of the errors compared below are localized, so the language is fixed for each test and
    // reset after it.
    void SetUp() override { useLocale("en"); }
    void TearDown() override { resetLocalizationForTesting(); }
    static void useLocale(const char* setting) {
        EXPECT_TRUE(AppLocalizations::load(*Locale::fromSetting(QString::fromUtf8(setting))).isFinished());
    }

    test::TempHome home;
    SubscriptionServer server;
    FakeValidator validator;
    Request request{{[] { return std::string("tessarin-test/1"); }}};
    // Declared last because it holds the validator's function and a pointer to request: both are
    // built before it and destroyed after it.
    ProfileFiles files{validator.fn(), &request, {}};

    // A download that has not ended fails the test rather than blocking in
    // result(), which would hold the event loop the download needs.
    template <typename T>
    T await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (!test::waitFor(future, limit)) {
            ADD_FAILURE() << "still pending after " << limit.count() << " ms";
            return T{};
        }
        return future.result();
    }
    // result() throws the stored exception again, and its text is returned. A future that finishes
    // with a value fails the test, so an operation that wrongly succeeds cannot pass as one with
    // an empty error text.
    template <typename T>
    std::string errorOf(QFuture<T> future) {
        if (!test::waitFor(future)) {
            ADD_FAILURE() << "still pending";
            return {};
        }
        try {
            (void)future.result();
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error";
        return {};
    }
    // Hidden files are listed as well, so a scratch file with a leading dot would not be
    // overlooked.
    QStringList tempFiles() const {
        return QDir(appPath().tempDirPath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The marker keeps a file that cannot be opened apart from one that is empty.
    QByteArray profileFile(const Profile& p) const {
        QFile file(appPath().getProfilePath(p.id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The id is fixed, so downloads of any profile made here within one test share a single target
    // file. Tests use that to see whether an earlier download survives a later failure.
    Profile urlProfile(std::string label = {}) const {
        Profile p;
        p.id = 4242;
        p.label = std::move(label);
        p.url = server.url();
        return p;
    }
};

TEST(DispositionTest, FileNames) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> name;
    };
    // filename* wins over filename in either order, and its percent escapes are decoded in the
    // charset it names: %E9 is é in ISO-8859-1, while UTF-8 needs %C3%A9. A plus sign stays a
    // plus. A value with a language tag, as in UTF-8'en'..., is passed over: the plain filename is
    // used if there is one, otherwise there is no name.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"attachment", std::nullopt},
        {"attachment; filename=plain.yaml", "plain.yaml"},
        {"attachment; filename=\"quoted name.yaml\"", "quoted name.yaml"},
        {"attachment; filename=\"a\\\"b.yaml\"", "a\"b.yaml"},
        {"attachment; FileName=upper.yaml", "upper.yaml"},
        {"attachment; filename*=UTF-8''%E6%9C%BA%E5%9C%BA+1.yaml; filename=\"fallback.yaml\"", "机场+1.yaml"},
        {"attachment; filename=\"fallback.yaml\"; filename*=utf-8''caf%C3%A9.yaml", "café.yaml"},
        {"attachment; filename*=UTF-8'en'tagged.yaml; filename=plain.yaml", "plain.yaml"},
        {"attachment; filename*=UTF-8'en'tagged.yaml", std::nullopt},
        {"attachment; filename", std::nullopt},
        {"inline;filename=x.yaml;", "x.yaml"},
        {"attachment; filename*=ISO-8859-1''caf%E9%20%FCber.yaml", "café über.yaml"},
        {"attachment; filename*=iso-8859-1''%A3%FF.yaml", "£ÿ.yaml"},
    };
    for (const auto& c : cases) EXPECT_EQ(getFileNameForDisposition(c.header), c.name) << c.header.value_or("<none>");

    // Malformed headers throw, unlike those that merely lack a name: an open quote, a space in an
    // unquoted value, an escape cut off after one digit, one that is not hex, and bytes that are
    // not UTF-8.
    for (const char* bad : {"attachment; filename=\"open", "attachment; filename=a b",
                            "attachment; filename*=UTF-8''%E6%9", "attachment; filename*=UTF-8''%zz",
                            "attachment; filename*=UTF-8''%FF%FE"}) {
        EXPECT_THROW((void)getFileNameForDisposition(std::string(bad)), ProfileFileError) << bad;
    }
}

TEST(DispositionTest, RedactedUrlDropsTokens) {
    // Only scheme, host and an explicit port are kept. The path goes as well as the query, since a
    // subscription's secret may be a path segment, as in the second address.
    EXPECT_EQ(redactedUrl("https://user:pw@sub.example.net/api/v1/client?token=abc#x"), "https://sub.example.net");
    EXPECT_EQ(redactedUrl("https://sub.example.net:8443/link/9f8e7d6c5b4a"), "https://sub.example.net:8443");
    EXPECT_EQ(redactedUrl("not a url"), "(the subscription address)");
}

TEST_F(ProfileDownloadTest, UpdateReadsHeadersAndSavesTheBody) {
    server.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''My%20Sub.yaml; filename=x.yaml"},
                      {"Subscription-Userinfo", "upload=1; download=2; total=10; expire=1700000000"}};
    const Profile updated = await(files.update(urlProfile()));
    // filename* wins over x.yaml, and %20 becomes a space.
    EXPECT_EQ(updated.label, "My Sub.yaml");
    EXPECT_EQ(updated.subscriptionInfo, (SubscriptionInfo{1, 2, 10, 1700000000}));
    EXPECT_TRUE(updated.lastUpdateDate.has_value());
    EXPECT_EQ(profileFile(updated), kGoodYaml);
    // The token still reaches the server: it is kept out of messages, not out of the request.
    EXPECT_EQ(server.lastQuery, "token=SECRET-TOKEN");
    EXPECT_TRUE(tempFiles().isEmpty());
    ASSERT_EQ(validator.paths.size(), 1u);
    // The file was judged in the temporary folder, so it was not yet in the profile's place when
    // the verdict was given.
    EXPECT_TRUE(validator.paths[0].startsWith(appPath().tempDirPath()));
}

TEST_F(ProfileDownloadTest, LabelFallsBackFromTheProfileToTheHeaderToTheId) {
    // The quoted name has spaces around it, which are trimmed just like the profile's own label. A
    // label of spaces alone counts as empty, so the second update below takes the header's name.
    server.headers = {{"Content-Disposition", "attachment; filename=\"  header.yaml \""}};
    EXPECT_EQ(await(files.update(urlProfile("  Mine  "))).label, "Mine");
    EXPECT_EQ(await(files.update(urlProfile("   "))).label, "header.yaml");
    server.headers.clear();
    const Profile bare = await(files.update(urlProfile()));
    // With neither label nor header the id, 4242, serves as the label.
    EXPECT_EQ(bare.label, "4242");
    EXPECT_EQ(bare.subscriptionInfo, SubscriptionInfo{});  // always present after a download
}

TEST_F(ProfileDownloadTest, RejectedOrFailedDownloadsChangeNothing) {
    // A good version is installed first, so every failure below can be checked against its bytes.
    const Profile before = await(files.update(urlProfile("kept")));
    const QByteArray oldContent = profileFile(before);

    server.body = "broken: [";
    EXPECT_EQ(errorOf(files.update(before)), "yaml: line 1: broken profile");
    EXPECT_EQ(profileFile(before), oldContent);
    EXPECT_TRUE(tempFiles().isEmpty());

    // A core that gives no answer is a failure, not a pass.
    server.body = "proxies: [] # new";
    // This body would pass the validator, so the failure comes from the missing verdict alone.
    validator.answer = false;
    EXPECT_EQ(errorOf(files.update(before)), "core did not answer");
    EXPECT_EQ(profileFile(before), oldContent);
    EXPECT_TRUE(tempFiles().isEmpty());
    validator.answer = true;

    // The unclosed quote makes the header unreadable, which fails the whole update even though the
    // body is good. This profile has the same id as the earlier one, so the check of the old
    // content looks at the file this update would have replaced.
    server.headers = {{"Content-Disposition", "attachment; filename=\"unterminated"}};
    EXPECT_NE(errorOf(files.update(urlProfile())).find("content-disposition"), std::string::npos);
    EXPECT_EQ(profileFile(before), oldContent);
    server.headers.clear();

    Profile missing = before;
    missing.url = server.url("/missing?token=SECRET-TOKEN");
    test::LogCapture logs;
    const std::string error = errorOf(files.update(missing));
    // A 404 is reported with the general network text, not with the status or the address.
    EXPECT_EQ(error, "Network exception, please check your connection and try again");
    EXPECT_TRUE(logs.containsLine("[APP] getFileResponseForUrl error ")) << ::testing::PrintToString(logs.lines());
    // Every captured line is searched, not only the one expected above, as any message on the way
    // could carry the address.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find("SECRET-TOKEN"), std::string::npos) << line;
    EXPECT_EQ(profileFile(before), oldContent);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// Addresses the network layer cannot even start: the error stays readable
// and still holds no token.
TEST_F(ProfileDownloadTest, AddressesWithoutASchemeGiveAReadableError) {
    for (const char* url : {"sub.example.net/api?token=SECRET-TOKEN", "", "://?token=SECRET-TOKEN"}) {
        SCOPED_TRACE(url);
        Profile profile = urlProfile();
        profile.url = url;
        const std::string error = errorOf(files.update(profile));
        // rfind from position 0 is a starts-with test.
        EXPECT_EQ(error.rfind("download failed: ", 0), 0u) << error;
        EXPECT_EQ(error.find("SECRET-TOKEN"), std::string::npos) << error;
        // Each word of Qt's text stays whole, never interleaved with replacements.
        EXPECT_EQ(error.find("(the subscription address)(the"), std::string::npos) << error;
        // Replacing an address in Qt's text goes wrong most easily for the empty one, since an
        // empty pattern matches between all characters. The length bound and the search for two
        // placeholders in a row would both show it.
        EXPECT_LT(error.size(), 200u) << error;
        EXPECT_FALSE(QFile::exists(appPath().getProfilePath(profile.id)));
    }
}

TEST_F(ProfileDownloadTest, DownloadFailuresGiveTheirOwnTextsAndALogLine) {
    RawHttpServer raw;
    // The head stops after its last header line, without the blank line that ends the headers, so
    // each answer can add its own. The body "proxies: []" is 11 bytes, which is the Content-Length
    // given with it.
    const QByteArray okHead = "HTTP/1.1 200 OK\r\nContent-Type: text/yaml\r\nConnection: close\r\n";
    Profile profile = urlProfile("kept");
    profile.url = raw.url();

    // The same header twice: Qt hands it over joined, and the update refuses it.
    raw.answer = okHead + "Subscription-Userinfo: upload=1; download=2\r\n" +
                 "subscription-userinfo: upload=5; download=6\r\nContent-Length: 11\r\n\r\nproxies: []";
    // Header names ignore case, so the two spellings are one header sent twice. Both values are
    // well formed; the repetition itself is the error.
    EXPECT_NE(errorOf(files.update(profile)).find("more than one \"subscription-userinfo\""), std::string::npos);
    // Nothing has been saved under this id yet in this test, so a file here would come from the
    // refused download.
    EXPECT_FALSE(QFile::exists(appPath().getProfilePath(profile.id)));
    // Once is fine.
    raw.answer = okHead + "Subscription-Userinfo: upload=1; download=2; total=3; expire=4\r\n" +
                 "Content-Length: 11\r\n\r\nproxies: []";
    EXPECT_EQ(await(files.update(profile)).subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));

    // A server error status gives the localized network text.
    raw.answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(errorOf(files.update(profile)), "Network exception, please check your connection and try again");
    // The same failure in a second language shows that the text is looked up when the error is
    // made, not kept from an earlier one.
    useLocale("ru");
    const std::string russian = errorOf(files.update(profile));
    EXPECT_EQ(russian, currentAppLocalizations().networkException().toStdString());
    // Looks for part of the Russian word for "network", so the test does not pass just because
    // both sides fell back to the same English text.
    EXPECT_NE(russian.find("сет"), std::string::npos) << russian;
    useLocale("en");

    // A refused connection keeps the client's own text, without the token.
    test::LogCapture logs;
    Profile closed = profile;
    {
        // Listening once yields a free port number. The probe closes at the end of the block, so
        // the later connection finds nobody listening and is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed.url = QStringLiteral("http://127.0.0.1:%1/sub?token=SECRET-TOKEN").arg(probe.serverPort()).toStdString();
    }
    const std::string refused = errorOf(files.update(closed));
    EXPECT_EQ(refused.rfind("download failed: ", 0), 0u) << refused;
    EXPECT_EQ(refused.find("SECRET-TOKEN"), std::string::npos) << refused;
    EXPECT_TRUE(logs.containsLine("[APP] getFileResponseForUrl error "));
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find("SECRET-TOKEN"), std::string::npos) << line;
}

TEST_F(ProfileDownloadTest, SizeAndTimeLimitsCoverTheWholeDownload) {
    ManualScheduler clock;
    // This request runs on the manual clock, so the 60 s limit is reached by advancing it, not by
    // waiting.
    Request timedRequest{{[] { return std::string("tessarin-test/1"); }, &clock}};
    ProfileFiles limited{validator.fn(), &timedRequest, {std::chrono::milliseconds(60'000), 4096}};

    // 14 + 8192 + 1 = 8207 bytes, about twice the cap of 4096.
    server.body = "proxies: []\n# " + QByteArray(8192, 'x') + "\n";
    const std::string tooLarge = errorOf(limited.update(urlProfile("big")));
    EXPECT_EQ(tooLarge,
              "download failed: the profile is larger than 4096 bytes, the most a profile can have. Use a smaller "
              "subscription, such as one with fewer proxies.");
    // The size stops the download before a verdict is asked for, so the core does not see an
    // oversized file.
    EXPECT_TRUE(validator.paths.empty());
    server.body = kGoodYaml;
    // The same object takes a small profile right after a refusal, so the failure left nothing
    // behind that blocks it.
    EXPECT_EQ(await(limited.update(urlProfile("small"))).label, "small");

    // Headers arrive, the body never ends: the limit runs from the request,
    // whatever trickles in between.
    RawHttpServer stalled;
    // Announces 100,000 bytes and sends 8, so the download has begun but cannot complete.
    stalled.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nproxies:";
    stalled.closeAfter = false;
    Profile slow = urlProfile("slow");
    slow.url = stalled.url();
    auto pending = limited.update(slow);
    // Connection first, clock second: advancing before the request is under way would not measure
    // the stalled body.
    ASSERT_TRUE(test::waitUntil([&] { return stalled.connections == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.isFinished());
    // 59,999 ms leaves the download pending; one more reaches the limit of 60,000.
    clock.advance(std::chrono::milliseconds(59'999));
    EXPECT_FALSE(pending.isFinished());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(errorOf(pending), "download failed: the server did not send the whole profile within 60 s");
    // Both profiles have the id 4242, so this is the content saved for "small" above.
    EXPECT_EQ(profileFile(slow), kGoodYaml);  // the earlier download stays
}

// A large subscription of some 70 MiB is taken whole under the default limit.
TEST_F(ProfileDownloadTest, AProfileOfSeventyMiBIsSavedWhole) {
    // 70 << 20 is 73,400,320 bytes; the saved file must have exactly that size.
    constexpr qint64 kBytes = qint64(70) << 20;
    test::ChunkedServer bulk(kBytes);
    Profile big = urlProfile("big");
    big.url = bulk.url().toStdString();
    // Seventy MiB through the sanitizers on a busy machine takes a while.
    const Profile saved = await(files.update(big), std::chrono::seconds(90));
    EXPECT_EQ(QFileInfo(ProfileFiles::file(saved)).size(), kBytes);
    EXPECT_EQ(validator.paths.size(), 1u);
}

// The body goes to the scratch file as it arrives, and the cap ends an
// oversized or endless answer at the byte that passes it.
TEST_F(ProfileDownloadTest, AChunkedProfileStopsAtTheCapAndLeavesNothingBehind) {
    // 5 << 20 is 5,242,880 bytes. The error text gives this cap as 5 MiB, whereas the cap of 4096
    // in the test above is given in bytes.
    ProfileFiles capped{validator.fn(), &request, {std::chrono::milliseconds(60'000), 5 << 20}};
    const Profile before = await(capped.update(urlProfile("kept")));
    // -1 makes the server send without end, so there the download can finish only because the
    // client stops at the cap.
    for (const qint64 bytes : {qint64(200) << 20, qint64(-1)}) {
        SCOPED_TRACE(bytes < 0 ? "endless" : "200 MiB");
        test::ChunkedServer bulk(bytes);
        test::MemoryPeak peak;
        Profile big = before;
        big.url = bulk.url().toStdString();
        auto pending = capped.update(big);
        // The peak is sampled inside the wait's condition, so memory is measured while the
        // download runs and not just afterwards.
        EXPECT_TRUE(test::waitUntil([&] {
            peak.sample();
            return pending.isFinished();
        }, std::chrono::seconds(60)));
        EXPECT_EQ(errorOf(pending), "download failed: the profile is larger than 5 MiB, the most a profile can have. "
                                    "Use a smaller subscription, such as one with fewer proxies.");
        // Growth stays far below the 200 MiB on offer, which holds only if the body is not
        // gathered in memory.
        EXPECT_LT(peak.growth(), (qint64(20) << 20) + test::kSanitizerMemorySlack);
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(u' ').toStdString();
        EXPECT_EQ(profileFile(before), kGoodYaml);
    }
    EXPECT_EQ(validator.paths.size(), 1u);  // only the first, good download reached the core
}

TEST_F(ProfileDownloadTest, SaveFileReplacesOnlyValidContent) {
    Profile local;
    local.id = 77;
    // Text saved by the user passes the same validator as a download, and a refusal must not leave
    // a file where none was.
    EXPECT_EQ(errorOf(files.saveFile(local, "broken")), "yaml: line 1: broken profile");
    EXPECT_FALSE(QFile::exists(appPath().getProfilePath(local.id)));
    const Profile saved = await(files.saveFile(local, kGoodYaml));
    EXPECT_TRUE(saved.lastUpdateDate.has_value());
    EXPECT_EQ(profileFile(local), kGoodYaml);
    EXPECT_TRUE(tempFiles().isEmpty());
    // Two attempts never share a scratch file.
    EXPECT_EQ(validator.paths.size(), 2u);
    EXPECT_NE(validator.paths[0], validator.paths[1]);
}

// The files object may go while the core still judges a file: the caller's
// future ends (cancelled), the scratch file goes and nothing is installed.
TEST_F(ProfileDownloadTest, CallersEndWhenTheFilesObjectGoesMidValidation) {
    Profile local;
    local.id = 78;
    const Profile remote = urlProfile("r");
    struct Case {
        const char* name;
        Profile profile;
        std::function<QFuture<Profile>(ProfileFiles&, const Profile&)> start;
    };
    const std::vector<Case> cases = {
        {"save", local, [](ProfileFiles& f, const Profile& p) { return f.saveFile(p, kGoodYaml); }},
        {"update", remote, [](ProfileFiles& f, const Profile& p) { return f.update(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test holds the verdict back, so it decides when validation ends. Each case gets a
        // promise of its own, because one that has finished cannot be used again.
        QPromise<std::string> verdict;
        verdict.start();
        int asked = 0;
        auto owner = std::make_unique<ProfileFiles>(
            [&](const QString&) {
                ++asked;
                return verdict.future();
            },
            &request, ProfileFiles::Options{});
        const QFuture<Profile> saved = c.start(*owner, c.profile);
        // Waits until the validator has been asked, so that the object goes in the middle of
        // validation and not before it.
        ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }));
        owner.reset();
        // The verdict that arrives late is a pass. Even so nothing may be installed, as the object
        // that would do it is gone.
        verdict.addResult(std::string());
        verdict.finish();
        ASSERT_TRUE(test::waitFor(saved));
        EXPECT_TRUE(saved.isCanceled());
        // The scratch file may be removed a little after the future ends, so its absence is waited
        // for.
        EXPECT_TRUE(test::waitUntil([&] { return tempFiles().isEmpty(); }));
        EXPECT_FALSE(QFile::exists(appPath().getProfilePath(c.profile.id)));
    }
}

TEST_F(ProfileDownloadTest, CheckAndUpdateOnlyFetchesMissingUrlProfiles) {
    Profile local;
    local.id = 5;
    // Without a URL there is nothing to fetch: the result is empty and no file is made.
    EXPECT_FALSE(await(files.checkAndUpdateAndCopy(local)).has_value());
    EXPECT_FALSE(QFile::exists(appPath().getProfilePath(local.id)));

    const Profile remote = urlProfile("r");
    const auto fetched = await(files.checkAndUpdateAndCopy(remote));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(profileFile(remote), kGoodYaml);
    // The server's content now differs, so an unchanged file shows that no second download took
    // place. An existing file is enough to skip the fetch, whatever its age.
    server.body = "proxies: [] # changed";
    EXPECT_FALSE(await(files.checkAndUpdateAndCopy(remote)).has_value());
    EXPECT_EQ(profileFile(remote), kGoodYaml);

    // file() makes an empty file with its folders.
    Profile fresh;
    fresh.id = 9;
    // Asking for the path creates the file if it is missing. The checks for absent files above
    // therefore use getProfilePath, as file() would make the very file they look for.
    const QString path = ProfileFiles::file(fresh);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

}  // namespace
}  // namespace tessarin
