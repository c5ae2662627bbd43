/*
 * Checks how deployment settings are put together: values built into the program come first, and a
 * JSON file named by the TESSARIN_DEPLOYMENT environment variable replaces the keys it holds. Some
 * checks go through loadDeployment, which reads the variable, and others hand both JSON texts
 * straight to parseDeployment. The variable belongs to the whole process, so tests that load the
 * built-in values unset it first, and tests that set it unset it afterwards.
 */
#include "common/deployment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace tessarin {
namespace {

TEST(DeploymentTest, EmbeddedDefaultsHoldTheDiagnosticKeyAndAnOverrideReplacesOnlyItsKeys) {
    ::unsetenv("TESSARIN_DEPLOYMENT");
    const Deployment embedded = loadDeployment();
    // Base64 turns 65 bytes into 22 groups of four characters, so a 65-byte key is 88 characters
    // long.
    EXPECT_EQ(embedded.diagnosticRecipientKey.size(), 88u);
    EXPECT_EQ(embedded.diagnosticFormatTag, "TRAVEN-KOBU-Z4");

    QTemporaryDir dir;
    const std::string path = dir.filePath("deployment.json").toStdString();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // loadDeployment opens the file.
    std::ofstream(path) << R"({"diagnosticFormatTag":"ABCDEF-GHIJ-K1"})";
    ::setenv("TESSARIN_DEPLOYMENT", path.c_str(), 1);
    const Deployment replaced = loadDeployment();
    EXPECT_EQ(replaced.diagnosticFormatTag, "ABCDEF-GHIJ-K1");
    EXPECT_EQ(replaced.diagnosticRecipientKey, embedded.diagnosticRecipientKey);
    ::unsetenv("TESSARIN_DEPLOYMENT");
}

TEST(DeploymentTest, AnUnreadableOrMalformedOverrideStopsWithItsName) {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("absent.json").toStdString();
    ::setenv("TESSARIN_DEPLOYMENT", missing.c_str(), 1);
    try {
        (void)loadDeployment();
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const DeploymentError& e) {
        // The message has to carry the path, so that whoever set the variable can see which file
        // was meant.
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    ::unsetenv("TESSARIN_DEPLOYMENT");

    // The second text is the override. It must be an object, a text value must be a string, and a
    // list must be an array holding nothing but strings.
    EXPECT_THROW((void)parseDeployment("{}", "[1]", "x.json"), DeploymentError);
    EXPECT_THROW((void)parseDeployment("{}", R"({"diagnosticFormatTag":3})", "x.json"), DeploymentError);
    EXPECT_THROW((void)parseDeployment("{}", R"({"appConfigUrls":"https://a"})", "x.json"), DeploymentError);
    EXPECT_THROW((void)parseDeployment("{}", R"({"appConfigUrls":["https://a",1]})", "x.json"), DeploymentError);
}

TEST(DeploymentTest, RemoteConfigurationValues) {
    ::unsetenv("TESSARIN_DEPLOYMENT");
    const Deployment embedded = loadDeployment();
    ASSERT_FALSE(embedded.appConfigUrls.empty());
    EXPECT_TRUE(embedded.appConfigUrls.front().starts_with("https://"));
    EXPECT_TRUE(embedded.appConfigPrivateKey.empty());  // never committed
    const Deployment local = parseDeployment(
        R"({"appConfigUrls":["https://a/web-config.json"],"crispHost":"https://c"})",
        R"({"appConfigUrls":["http://127.0.0.1:1/a","http://127.0.0.1:1/b"],"appConfigPrivateKey":"k"})", "x.json");
    // A list is replaced whole, not merged, so the base URL is gone. crispHost is missing from the
    // override and keeps its base value.
    EXPECT_EQ(local.appConfigUrls, (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}));
    EXPECT_EQ(local.appConfigPrivateKey, "k");
    EXPECT_EQ(local.crispHost, "https://c");
}

TEST(DeploymentTest, OutsideServiceAddressesDefaultToHttpsAndTakeALocalOverride) {
    ::unsetenv("TESSARIN_DEPLOYMENT");
    const Deployment embedded = loadDeployment();
    // Stops here on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(embedded.ipCheckUrls.empty());
    for (const std::string& url : {embedded.ipCheckUrls.front(), embedded.ipLocationUrl, embedded.imageHost,
                                   embedded.captchaScriptHost})
        EXPECT_TRUE(url.starts_with("https://")) << url;

    const Deployment local = parseDeployment(
        "{}", R"({"ipCheckUrls":["http://127.0.0.1:9/ip/check"],"ipLocationUrl":"http://127.0.0.1:9/json",)"
              R"("imageHost":"http://127.0.0.1:9","captchaScriptHost":"http://127.0.0.1:9"})",
        "x.json");
    EXPECT_EQ(local.ipCheckUrls, std::vector<std::string>{"http://127.0.0.1:9/ip/check"});
    EXPECT_EQ(local.ipLocationUrl, "http://127.0.0.1:9/json");
    EXPECT_EQ(local.imageHost, "http://127.0.0.1:9");
    EXPECT_EQ(local.captchaScriptHost, "http://127.0.0.1:9");
    EXPECT_THROW((void)parseDeployment("{}", R"({"ipCheckUrls":"http://a"})", "x.json"), DeploymentError);
    EXPECT_THROW((void)parseDeployment("{}", R"({"imageHost":1})", "x.json"), DeploymentError);
}

}  // namespace
}  // namespace tessarin
