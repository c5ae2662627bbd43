// The core's streaming YAML reader against yaml-cpp's node tree: the same
// JSON wherever the stream reads a text, and a clean hand-over to the tree
// for what it leaves alone.
#include "standins/core/yaml_json.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>

#include <string>

namespace tessarin::test {
namespace {

using core::Json;
using core::YamlError;

struct Case {
    const char* what;
    const char* text;
};

// Texts the stream reads itself; each must give exactly the tree's JSON.
const Case kStreamed[] = {
    {"empty text", ""},
    {"comments only", "# nothing\n# here\n"},
    {"empty document", "---\n"},
    {"document end marker", "a: 1\n...\n"},
    {"top-level scalar", "just text\n"},
    {"top-level sequence", "- 1\n- two\n- [3, {four: 4}]\n"},
    {"block profile",
     "mixed-port: 7890\nmode: rule\nproxies:\n  - name: jp-01\n    type: trojan\n    server: jp.example.net\n"
     "    port: 443\n    udp: true\n    ws-opts:\n      path: /ws\n      headers:\n        Host: cdn.example.net\n"
     "proxy-groups:\n  - name: Auto\n    type: url-test\n    proxies:\n      - jp-01\n      - DIRECT\n"
     "rules:\n  - DOMAIN-SUFFIX,example.com,Auto\n  - MATCH,DIRECT\n"},
    {"flow proxies as subscriptions write them",
     "proxies:\n  - {name: \"node-1 | HK 01\", type: ss, server: s1.example.net, port: 10001, cipher: aes-128-gcm, "
     "password: \"pw-1\", udp: true}\n  - {name: 'node-2', type: vmess, alpn: [h2, http/1.1], opts: {a: {b: [1, {}]}}}\n"
     "empty: {}\nnone: []\n"},
    {"scalar typing",
     "ints: [0, -12, +7, 0o17, 0x1F, 0xFFFFFFFFFFFFFFFF, 18446744073709551615, 99999999999999999999]\n"
     "floats: [1.5, -0.25, 1e3, .5, 5e-324, 1e999, .inf, .nan]\n"
     "bools: [true, True, TRUE, false, False, FALSE, yes, no, on, off]\n"
     "nulls: [~, null, Null, NULL, '', \"\"]\n"
     "texts: ['123', \"true\", '~', 1.2.3, 0x, 0o9, 12abc, -, +]\nempty-value:\n"},
    {"quoted and escaped texts",
     "single: 'it''s # not a comment'\ndouble: \"tab\\there \\u00e9 \\x41 \\\\ \\\" \\/ \\n end\"\n"
     "\"quoted key\": 1\n'': empty key\nunicode: \"\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80\"\n"},
    {"block scalars",
     "literal: |\n  line one\n  line two\n\nkeep: |+\n  kept\n\nstrip: >-\n  folded\n  text\n\n  para\nlast: x\n"},
    {"multi-line plain text", "text: first\n  second\n\n  third\nnext: 1\n"},
    {"repeated keys keep the first place and the last value", "a: 1\nb: 2\na: {x: 3}\nb: [4]\n"},
    {"compact nested sequences", "- - a\n  - b\n- - - c\n- key: v\n  other: w\n"},
    {"keys that look like values", "1: one\ntrue: yes\n1.5: x\n\"null\": quoted null key\n"},
    {"comments beside values", "a: 1 # one\nb: [2, 3] # list\n# between\nc: 'x' # quoted\n"},
};

// Texts the stream hands to the tree reader.
const Case kFallBack[] = {
    {"anchor and alias", "base: &b {type: ss, port: 1}\nproxy: *b\n"},
    {"merge key with alias", "base: &b {type: ss, port: 1}\nproxy:\n  <<: *b\n  name: x\n"},
    {"merge key inline", "proxy:\n  <<: {type: ss}\n  name: x\n"},
    {"standard tag", "port: !!str 443\n"},
    {"local tag", "value: !custom text\n"},
    {"non-specific tag", "value: ! 12\n"},
    {"tagged collection", "list: !!seq [1, 2]\n"},
    {"anchor on a collection alone", "list: &l [1, 2]\n"},
    {"version directive", "%YAML 1.2\n---\na: 1\n"},
    {"two documents", "a: 1\n---\nb: 2\n"},
    {"null key", "~: x\n"},
    {"empty plain key", ": x\n"},
    {"complex key", "? [a, b]\n: x\n"},
    {"bytes that are not UTF-8", "a: \"\xff\xfe\"\n"},
};

// The tree's answer for comparison: its JSON or its error text.
std::string treeAnswer(const std::string& text) {
    try {
        return core::parseYamlTree(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const YamlError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string answer(const std::string& text) {
    try {
        return core::parseYaml(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const YamlError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(CoreYamlStream, GivesTheTreesJsonOnTheShapesItReads) {
    for (const auto& [what, text] : kStreamed) {
        SCOPED_TRACE(what);
        const auto streamed = core::streamYaml(text);
        ASSERT_TRUE(streamed.has_value());
        EXPECT_EQ(streamed->dump(), treeAnswer(text));
    }
}

TEST(CoreYamlStream, HandsAnchorsTagsAndOddFormsToTheTree) {
    for (const auto& [what, text] : kFallBack) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(core::streamYaml(text).has_value());
        EXPECT_EQ(answer(text), treeAnswer(text));
    }
}

// Where yaml-cpp strays from YAML the stream reads the text as YAML says:
// "?" inside a plain text of a flow collection, and the "\N" escape (U+0085),
// which the tree turns into a lone byte that is not UTF-8.
TEST(CoreYamlStream, ReadsWhatTheTreeGetsWrongAsYamlSays) {
    const auto question = core::streamYaml("proxies: [a?, b]\n");
    ASSERT_TRUE(question.has_value());
    EXPECT_EQ(*question, Json::parse(R"({"proxies": ["a?", "b"]})"));
    EXPECT_EQ(treeAnswer("proxies: [a?, b]\n").rfind("error: ", 0), 0u);
    const auto nextLine = core::streamYaml("a: \"x\\N\"\n");
    ASSERT_TRUE(nextLine.has_value());
    EXPECT_EQ(nextLine->at("a"), "x\u0085");
}

TEST(CoreYamlStream, BrokenTextsKeepTheTreesError) {
    const char* const broken[] = {"a: [1, 2\n", "a: 1\n b: 2\n c\n", "{a: 1}}\n",
                                  "a: b: c\n", "a:\n  - 1\n - 2\n"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        const std::string expected = treeAnswer(text);
        ASSERT_EQ(expected.rfind("error: ", 0), 0u) << expected;
        EXPECT_FALSE(core::streamYaml(text).has_value());
        EXPECT_EQ(answer(text), expected);
    }
}

TEST(CoreYamlStream, ReadsEveryGeneratedConfigurationAsTheTreeDoes) {
    const QDir dir(fixturePath(QStringLiteral("generation")));
    const auto files = dir.entryList({QStringLiteral("*.yaml")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const std::string text = readFixture(QStringLiteral("generation/") + name).toStdString();
        const auto streamed = core::streamYaml(text);
        ASSERT_TRUE(streamed.has_value());
        EXPECT_EQ(streamed->dump(), treeAnswer(text));
    }
}

// The core's objects against the plain ordered map they stand in for: the
// same keys, order and values after every kind of change, on both sides of
// the size where an object starts to index its keys.
TEST(CoreJsonObject, KeepsOrderAndFindsKeysAsThePlainOrderedMapDoes) {
    using Plain = nlohmann::ordered_json;
    const std::size_t indexedFrom = Json::object_t::kScanned + 1;
    for (const std::size_t size : {std::size_t(0), std::size_t(1), indexedFrom - 1, indexedFrom, std::size_t(3000)}) {
        SCOPED_TRACE(size);
        Json object = Json::object();
        Plain plain = Plain::object();
        auto key = [](std::size_t i) { return "k-" + std::to_string((i * 7919) % 100003); };  // scattered order
        auto same = [&] { ASSERT_EQ(object.dump(), plain.dump()); };
        for (std::size_t i = 0; i < size; ++i) {
            // Each way of adding a key; a repeated key keeps its place and
            // takes the new value (operator[]) or keeps the old one (emplace).
            switch (i % 3) {
                case 0: object[key(i)] = i, plain[key(i)] = i; break;
                case 1: object.emplace(key(i), i), plain.emplace(key(i), i); break;
                default: object.push_back({key(i), i}), plain.push_back({key(i), i}); break;
            }
            if (i % 5 == 0) object[key(i / 2)] = "again", plain[key(i / 2)] = "again";
            if (i % 5 == 1) object.emplace(key(i / 2), "kept"), plain.emplace(key(i / 2), "kept");
        }
        same();
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_TRUE(object.contains(key(i))) << key(i);
            ASSERT_EQ(object.at(key(i)), Json(plain.at(key(i))));
        }
        EXPECT_FALSE(object.contains("missing"));
        EXPECT_EQ(object.find("missing"), object.end());
        EXPECT_EQ(object.count(std::string_view("missing")), 0u);

        // Erasing moves every later key; they stay found and in order.
        for (std::size_t i = 0; i < size; i += 3) {
            EXPECT_EQ(object.erase(key(i)), plain.erase(key(i)));
        }
        if (object.size() > 2) object.erase(std::next(object.begin())), plain.erase(std::next(plain.begin()));
        same();
        for (const auto& [k, v] : plain.items()) ASSERT_EQ(object.at(k), Json(v)) << k;
        for (std::size_t i = 0; i < size; i += 3) EXPECT_FALSE(object.contains(key(i)));
        object["after"] = 1, plain["after"] = 1;
        same();

        // A copy is found apart from its original, and so is what it moves into.
        Json copy = object;
        copy["only in the copy"] = true;
        EXPECT_FALSE(object.contains("only in the copy"));
        EXPECT_TRUE(copy.contains("after"));
        Json moved = std::move(copy);
        EXPECT_TRUE(moved.contains("only in the copy"));
        object.clear(), plain.clear();
        object["x"] = 1, plain["x"] = 1;
        same();
        EXPECT_FALSE(object.contains("after"));
    }
}

// A mapping of thousands of keys read as a stream and as a tree, a repeated
// key among them, gives the same value.
TEST(CoreJsonObject, AWideMappingReadsAlikeByStreamAndTree) {
    std::string text = "hosts:\n";
    for (int i = 0; i < 3000; ++i) text += "  h" + std::to_string((i * 37) % 3000) + ".example: " + std::to_string(i) + "\n";
    text += "  h5.example: last\n";
    const auto streamed = core::streamYaml(text);
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->dump(), treeAnswer(text));
    EXPECT_EQ((*streamed)["hosts"].size(), 3000u);
    EXPECT_EQ((*streamed)["hosts"]["h5.example"], "last");
    EXPECT_EQ((*streamed)["hosts"].items().begin().key(), "h0.example");
}

}  // namespace
}  // namespace tessarin::test
