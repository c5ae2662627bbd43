#include "common/log_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin::masks {
namespace {

TEST(LogMasks, SecretMaskByKindAndLength) {
    struct Case {
        std::string value;
        SecretKind kind;
        std::string shown;
    };
    const std::string eight = "abcdefgh";
    const std::string sixteen = "abcdefghijklmnop";
    const std::string seventeen = "abcdefghijklmnopq";
    const std::vector<Case> cases = {
        {"", SecretKind::token, "<empty>"},
        {"", SecretKind::credential, "<empty>"},
        {eight, SecretKind::token, "***"},
        {sixteen, SecretKind::token, "***"},
        {seventeen, SecretKind::token, "abcd***"},
        {eight, SecretKind::credential, "***"},
        {sixteen, SecretKind::credential, "***"},
        {seventeen, SecretKind::credential, "***"},
        // Characters, not bytes: 17 CJK characters keep four of them.
        {"一二三四五六七八九十一二三四五六七", SecretKind::token, "一二三四***"},
        // A mask is not masked again.
        {"abcd***", SecretKind::token, "abcd***"},
        {"***", SecretKind::token, "***"},
        {"<empty>", SecretKind::credential, "<empty>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secretMask(c.value, c.kind), c.shown) << c.value << " kind " << static_cast<int>(c.kind);
    }
}

TEST(LogMasks, KeyKinds) {
    struct Case {
        const char* key;
        std::optional<SecretKind> kind;
    };
    const std::vector<Case> cases = {
        {"password", SecretKind::credential},   {"newPassword", SecretKind::credential},
        {"passwd", SecretKind::credential},     {"Cookie", SecretKind::credential},
        {"email_code", SecretKind::credential}, {"emailCode", SecretKind::credential},
        {"code", SecretKind::credential},       {"coupon_code", SecretKind::credential},
        {"giftcard", SecretKind::credential},   {"authToken", SecretKind::token},
        {"auth_data", SecretKind::token},       {"Authorization", SecretKind::token},
        {"client_secret", SecretKind::token},   {"key", SecretKind::token},
        {"apiKey", SecretKind::token},          {"url", std::nullopt},
        {"postcode", std::nullopt},             {"keyword", std::nullopt},
        {"provider", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(secretKindOfKey(c.key), c.kind) << c.key;
}

TEST(LogMasks, SanitizeText) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        // Query parameters: the rest of the URL stays as it was.
        {"GET https://sub.example.com/api?token=abcdefghijklmnopq&flag=1 done",
         "GET https://sub.example.com/api?token=abcd***&flag=1 done"},
        {"https://a.b/c?x=1&TOKEN=short", "https://a.b/c?x=1&TOKEN=***"},
        {"https://a.b/c?password=abcdefghijklmnopqrstuvwxyz", "https://a.b/c?password=***"},
        {"https://a.b/c?passwd=p4ss&key=0123456789abcdefXYZ&secret=s",
         "https://a.b/c?passwd=***&key=0123***&secret=***"},
        {"https://a.b/verify?email_code=123456&code=987654", "https://a.b/verify?email_code=***&code=***"},
        {"https://a.b/c?tokenish=abcdefghijklmnopq", "https://a.b/c?tokenish=abcdefghijklmnopq"},
        // name=value pairs.
        {"Authorization=abcdefghijklmnopqrstu, next", "Authorization=abcd***, next"},
        {"{Authorization=Bearer abcdefghijklmnopqrstu}", "{Authorization=Bearer abcd***}"},
        {"Cookie=session-0123456789abcdef; x", "Cookie=*** x"},
        {"Set-Cookie=sid=0123456789", "Set-Cookie=***"},
        {"XAuthorization=abcdefghijklmnopqrstu", "XAuthorization=abcdefghijklmnopqrstu"},
        // name: value pairs, one blank after the colon.
        {"password:   hunter2hunter2hunter2", "password: ***"},
        {"{password: p, user: u}", "{password: ***, user: u}"},
        {"Token:abcdefghijklmnopqrstu", "Token: abcd***"},
        {"auth_data: 0123456789abcdefghij}", "auth_data: 0123***}"},
        {"Authorization: Bearer abcdefghijklmnopqrstu", "Authorization: Bearer abcd***"},
        // E-mail addresses with local parts of one to three characters.
        {"mail a@example.com", "mail a***@example.com"},
        {"mail ab@example.com", "mail a***@example.com"},
        {"mail abc@example.com", "mail ab***@example.com"},
        {"mail john.doe+x@mail.example.co.uk.", "mail jo***@mail.example.co.uk."},
        {"already ab***@example.com", "already ab***@example.com"},
        {"no address @example.com or a@b", "no address @example.com or a@b"},
        // Line breaks stay: flattening is the diagnostic log's business.
        {"failed\nhttps://a.b/s?token=abcdefghijklmnopqrs\r\n", "failed\nhttps://a.b/s?token=abcd***\r\n"},
        {"", ""},
        {"plain text, nothing to hide", "plain text, nothing to hide"},
    };
    for (const auto& c : cases) {
        const auto once = sanitizeText(c.text);
        EXPECT_EQ(once, c.shown) << c.text;
        EXPECT_EQ(sanitizeText(once), once) << "twice: " << c.text;
    }
}

TEST(LogMasks, EmailAndUrlMasks) {
    EXPECT_EQ(emailMask("abc@example.com"), "ab***@example.com");
    EXPECT_EQ(emailMask("ab@example.com"), "a***@example.com");
    EXPECT_EQ(emailMask("@example.com"), "***@example.com");
    EXPECT_EQ(emailMask("no-at-sign"), "***");
    EXPECT_EQ(emailMask("a@b@c"), "***");

    EXPECT_EQ(urlMask("https://sub.example.com:8443/api/v1/sub?token=abc"), "https://sub.example.com:8443/***");
    EXPECT_EQ(urlMask("http://127.0.0.1/s"), "http://127.0.0.1/***");
    EXPECT_EQ(urlMask("https://user:pw@example.com/x"), "https://example.com/***");
    EXPECT_EQ(urlMask("not a url"), "***");
    EXPECT_EQ(urlMask(""), "***");
}

TEST(LogMasks, FlattenAndCleanValues) {
    EXPECT_EQ(flattenLine("  a\r\n\r\nb   c\td  \n"), "a b c\td");
    EXPECT_EQ(flattenLine("one\ntwo"), "one two");
    EXPECT_EQ(flattenLine("\t\n "), "");
    EXPECT_EQ(flattenLine("中文\n\n日本"), "中文 日本");

    EXPECT_EQ(cleanValue(std::nullopt), "<empty>");
    EXPECT_EQ(cleanValue(std::string()), "<empty>");
    EXPECT_EQ(cleanValue(std::string(" \t\r\n ")), "<empty>");
    EXPECT_EQ(cleanValue(std::string(" a\tb\n\nc   d ")), "a b c d");
}

}  // namespace
}  // namespace tessarin::masks
