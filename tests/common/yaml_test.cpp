/*
 * Pins the exact text the YAML encoder writes and checks that readers get the same values back.
 * Tables pair a JSON value with its expected text; the text is then parsed by the core's reader
 * and, where quoting or block style is delicate, by yaml-cpp as well, so a mistake shared by the
 * encoder and one reader would still show. The values are ordered JSON, so the test data fixes the
 * order of keys in the output.
 */
#include "common/yaml.h"
#include "standins/core/yaml_json.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>

namespace tessarin {
namespace {

using J = nlohmann::ordered_json;

std::string enc(const J& j) {
    return yaml().encode(j);
}

// What the core makes of a written document.
J coreReads(const std::string& text) {
    // A refusal becomes a small map holding the reason. It then fails the comparison with a
    // readable message, and the other rows of the table still run.
    try {
        return core::parseYaml(text);
    } catch (const std::exception& e) {
        return J{{"core refused", e.what()}};
    }
}

TEST(Yaml, ScalarsAndCollections) {
    struct Case {
        const char* name;
        J value;
        std::string yaml;
    };
    // A braced list becomes an object only if each of its items is a two-item list that starts
    // with text; otherwise it becomes an array. Empty collections are spelled out as J::array() or
    // J::object() because bare braces would not say which is meant.
    const std::vector<Case> cases{
        {"null", nullptr, "null\n"},
        {"true", true, "true\n"},
        {"int", -42, "-42\n"},
        {"big id", 1234567890123456789LL, "1234567890123456789\n"},
        {"unsigned", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615\n"},
        {"empty text", "", "\"\"\n"},
        {"text", "DIRECT", "\"DIRECT\"\n"},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"\n"},
        {"tab and unicode stay", "a\tb 中文 é", "\"a\tb 中文 é\"\n"},
        {"empty list", J::array(), "[]\n"},
        {"empty map", J::object(), "{}\n"},
        {"mode and rules",
         J{{"mode", "rule"}, {"rules", {"MATCH,DIRECT"}}},
         "mode: \"rule\"\nrules:\n  - \"MATCH,DIRECT\"\n"},
        {"empty nested", J{{"a", J::object()}, {"b", J::array()}}, "a: {}\nb: []\n"},
        {"nested list", J{{"x", J::array({J::array({1, 2}), 3})}}, "x:\n  - - 1\n    - 2\n  - 3\n"},
        {"list of maps",
         J{{"proxies", {{{"name", "a"}, {"port", 443}, {"udp", true}}, {{"name", "b"}, {"opts", {{"path", "/"}}}}}}},
         "proxies:\n  - name: \"a\"\n    port: 443\n    udp: true\n  - name: \"b\"\n    opts:\n      path: \"/\"\n"},
        {"block with final line feed", J{{"s", "one\ntwo\n"}}, "s: |\n  one\n  two\n"},
        {"block without final line feed", J{{"s", "one\ntwo"}}, "s: |-\n  one\n  two\n"},
        {"block inner empty line", J{{"s", "a\n\nb"}}, "s: |-\n  a\n  \n  b\n"},
        {"block in list", J{{"l", {"a\nb"}}}, "l:\n  - |-\n    a\n    b\n"},
        {"ordinary keys stay plain",
         J{{"+.google.cn", 1}, {"geosite:cn", 2}, {"mixed-port", 3}, {"www.163.com", 4}, {"Host Name", 5},
           {"-flag", 6}, {"a#b", 7}},
         "+.google.cn: 1\ngeosite:cn: 2\nmixed-port: 3\nwww.163.com: 4\nHost Name: 5\n-flag: 6\na#b: 7\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enc(c.value), c.yaml) << c.name;
        // The expected text is parsed here, not the encoder's output, so a wrong literal in the
        // table is caught as well.
        EXPECT_EQ(coreReads(c.yaml), c.value) << c.name;
    }
}

TEST(Yaml, NumbersInShortestRoundTripForm) {
    // Plain decimals are used from 0.000001 up to below 1e21; outside that range the exponent form
    // takes over, so 1e20 is written out in full and 1.5e-7 is not. Whole numbers keep ".0" so
    // that they do not turn into integers when read.
    const std::vector<std::pair<double, std::string>> cases{
        {1.0, "1.0"},       {0.5, "0.5"},         {1e21, "1e+21"},      {1e20, "100000000000000000000.0"},
        {0.1, "0.1"},       {-2.25, "-2.25"},     {1.5e-7, "1.5e-7"},   {0.000001, "0.000001"},
        {0.0, "0.0"},       {-0.0, "-0.0"},       {123.456, "123.456"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"}, {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), ".inf"}, {std::nan(""), ".nan"},
    };
    for (const auto& [value, text] : cases) {
        // The sign of -0.0 is checked only here, because the numeric comparisons below treat it as
        // equal to 0.0.
        EXPECT_EQ(Yaml::formatDouble(value), text);
        // Infinity and NaN are compared as text only; NaN is not even equal to itself.
        if (std::isfinite(value)) {
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
            const J read = coreReads(enc(J{{"n", value}}));
            // The type needs its own check, since JSON comparison treats the integer 1 and the
            // float 1.0 as equal.
            EXPECT_TRUE(read["n"].is_number_float()) << text << " read back as " << read.dump();
            EXPECT_EQ(read["n"], value) << text;
        }
    }
    EXPECT_EQ(enc(J{{"ratio", 1.0}}), "ratio: 1.0\n");
}

// Forms where the plain writer would change the value a reader sees: each is
// checked against its exact text and read back by an independent parser.
TEST(Yaml, UnsafeTextsAndKeysAreQuotedOrMarked) {
    struct Case {
        const char* name;
        J value;
        std::string yaml;
    };
    // A block whose first line with text starts with a blank carries an indentation digit; without
    // it a reader would count that blank as indentation. "  indented" under "|2-" is therefore
    // written with four blanks, two of them its own. The sign after the bar tells what happens to
    // final line feeds: "-" drops them, "+" keeps them all, none keeps one. Texts with a NUL give
    // their length, since a plain literal would end at it.
    const std::vector<Case> cases{
        {"alias-like key", J{{"*.example.com", "1.2.3.4"}}, "\"*.example.com\": \"1.2.3.4\"\n"},
        {"key with colon blank", J{{"a: b", 1}}, "\"a: b\": 1\n"},
        {"key with comment", J{{"a #b", 1}}, "\"a #b\": 1\n"},
        {"empty key", J{{"", 1}}, "\"\": 1\n"},
        {"number keys", J{{"80", 1}, {"1.5", 2}, {"0x1F", 3}}, "\"80\": 1\n\"1.5\": 2\n\"0x1F\": 3\n"},
        {"bool and null keys", J{{"yes", 1}, {"null", 2}, {"~", 3}}, "\"yes\": 1\n\"null\": 2\n\"~\": 3\n"},
        {"quote in key", J{{"a\"b", 1}}, "\"a\\\"b\": 1\n"},
        {"line feed in key", J{{"a\nb", 1}}, "\"a\\nb\": 1\n"},
        {"leading blank key", J{{" a", 1}}, "\" a\": 1\n"},
        {"document marker key", J{{"---x", 1}}, "\"---x\": 1\n"},
        {"lone carriage return", "a\rb", "\"a\\rb\"\n"},
        {"control characters", std::string("a\x01\x1b\x7f", 4), "\"a\\x01\\e\\x7F\"\n"},
        {"nul", std::string("a\0b", 3), "\"a\\0b\"\n"},
        {"C1 and separators", "a\u0085b\u2028c\u0090", "\"a\\u0085b\\Lc\\x90\"\n"},
        {"next line in key", J{{"a\u0085", 1}}, "\"a\\u0085\": 1\n"},
        {"byte order mark key", J{{"\uFEFFkey", 1}}, "\"\\uFEFFkey\": 1\n"},
        {"noncharacters", "a\uFFFEb\uFFFF", "\"a\\uFFFEb\\uFFFF\"\n"},
        {"CRLF text is quoted", J{{"s", "a\r\nb"}}, "s: \"a\\r\\nb\"\n"},
        {"only line feeds", J{{"s", "\n\n"}}, "s: \"\\n\\n\"\n"},
        {"leading blank block", J{{"s", "  indented\nnext"}}, "s: |2-\n    indented\n  next\n"},
        {"leading blank after empty line", J{{"s", "\n  x\n"}}, "s: |2\n  \n    x\n"},
        {"leading blank block in list", J{{"l", {" a\nb\n"}}}, "l:\n  - |2\n     a\n    b\n"},
        {"two final line feeds kept", J{{"s", "a\n\n"}}, "s: |+\n  a\n  \n"},
    };
    for (const auto& c : cases) {
        const auto text = enc(c.value);
        EXPECT_EQ(text, c.yaml) << c.name;
        // This time the encoder's own output is parsed, so writer and reader are tested together.
        EXPECT_EQ(coreReads(text), c.value) << c.name;
        // The lookups below need a key, and rows holding a bare text have none.
        if (!c.value.is_object()) continue;
        const YAML::Node node = YAML::Load(text);
        ASSERT_TRUE(node.IsMap()) << c.name;
        // Copies: the pair of an items() iterator lives only as long as the iterator.
        const std::string key = c.value.begin().key();
        const J value = c.value.begin().value();
        // The node is const, so looking up a missing key gives an invalid node and does not add
        // one.
        ASSERT_TRUE(node[key]) << c.name << ": key not read back";
        if (value.is_string()) {
            EXPECT_EQ(node[key].as<std::string>(), value.get<std::string>()) << c.name;
        }
        if (value.is_array()) {
            EXPECT_EQ(node[key][0].as<std::string>(), value[0].get<std::string>()) << c.name;
        }
    }
}

TEST(Yaml, BlockTextsReadBackExactly) {
    // The texts vary the number of final line feeds from none to three, put blanks or a tab in
    // front, include lines made of blanks only, and use lines that would mean a comment, a list
    // item or a document marker outside a block.
    const std::vector<std::string> texts{
        "a\nb",          "a\nb\n",      "a\n\n",     "a\n\n\n",     "\na",        " a\nb",
        "a\n  \nb",      "a\n   ",      "\tx\ny",    "#c\n- d\n",   "---\n...\n", "x: y\n\"q\"\n",
        "\n\n a\n\n",
    };
    for (const auto& t : texts) {
        // Each text is written once as a map value and once as a list item, since the two indent
        // their blocks from different places.
        const J doc{{"outer", {{"s", t}, {"l", {t}}}}};
        const auto text = enc(doc);
        const YAML::Node node = YAML::Load(text);
        EXPECT_EQ(node["outer"]["s"].as<std::string>(), t) << text;
        EXPECT_EQ(node["outer"]["l"][0].as<std::string>(), t) << text;
        EXPECT_EQ(coreReads(text), doc) << text;
    }
}

// Keys a reader only takes in the explicit "? key" form, at every depth and
// before every kind of value; shorter keys keep the ordinary form.
TEST(Yaml, LongKeysUseTheExplicitForm) {
    // YAML readers accept a key in the ordinary form only up to 1,024 characters, so this one is a
    // single character too long.
    const std::string plain(1025, 'k');
    // Blanks force quoting, and the quotes count towards the limit: 1,023 + 2 = 1,025.
    const std::string quoted(1023, ' ');  // 1,025 with its quotes
    const std::string atLimit(1024, 'k');
    EXPECT_EQ(enc(J{{atLimit, 1}}), atLimit + ": 1\n");
    EXPECT_EQ(enc(J{{plain, 1}}), "? " + plain + "\n: 1\n");
    // A map cannot start on the line of the colon here, so it follows on the next line, indented
    // by two; a number stays behind the colon.
    EXPECT_EQ(enc(J{{quoted, {{"a", 1}}}}), "? \"" + quoted + "\"\n:\n  a: 1\n");
    // Long keys appear inside a map, as the first key of a list item and at the top level, with
    // list, text, null and block values. The last one also needs an escape.
    const J doc{{"outer", {{plain, {1, {{"x", "a\nb"}}}}, {quoted, "v"}, {"short", J::object()}}},
                {"list", {{{plain, nullptr}, {"next", true}}}},
                {std::string(2000, 'z') + "\u0085", "multi\nline\n"}};
    const std::string text = enc(doc);
    // The message is cut to 200 characters because the document holds several keys of more than a
    // thousand.
    EXPECT_EQ(coreReads(text), doc) << text.substr(0, 200);
    EXPECT_NO_THROW(YAML::Load(text));
}

// A configuration as generation writes it reads back in the core as the
// same map, value types included.
TEST(Yaml, TheCoreReadsBackWhatIsWritten) {
    // The raw string keeps JSON's own escapes, so the password is p"w\d. The id and neg values are
    // the largest unsigned and smallest signed 64-bit integers; a detour through double would
    // change the id.
    const J config = J::parse(R"({
        "mixed-port": 7890, "allow-lan": false, "mode": "rule", "log-level": "info",
        "external-controller": "127.0.0.1:9090", "secret": "0123abc",
        "dns": {"enable": true, "nameserver": ["223.5.5.5", "tls://dns.example:853"],
                "fake-ip-filter": ["*.lan", "+.local"], "nameserver-policy": {"geosite:cn": "223.5.5.5"}},
        "hosts": {"*.example.com": "1.2.3.4", "80": "port-like key", "yes": "bool-like key"},
        "proxies": [{"name": "香港 01", "type": "ss", "server": "hk.example", "port": 443, "udp": true,
                     "cipher": "aes-128-gcm", "password": "p\"w\\d", "ratio": 0.5, "tiny": 5e-324,
                     "huge": 1.7976931348623157e308, "id": 18446744073709551615, "neg": -9223372036854775808},
                    {"name": " leading blank", "type": "direct", "note": "line one\nline two", "empty": "",
                     "nothing": null, "opts": {}, "list": []}],
        "proxy-groups": [{"name": "Proxy", "type": "select", "proxies": ["香港 01", "DIRECT"]}],
        "rules": ["DOMAIN-SUFFIX,example.com,Proxy", "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT", "MATCH,Proxy"]
    })");
    // Objects in ordered JSON compare as sequences, so a changed key order fails here as well.
    EXPECT_EQ(coreReads(enc(config)), config);
}

TEST(Yaml, UnorderedJsonAndDeepDocumentsMatch) {
    const nlohmann::json plain = nlohmann::json::parse(R"({"b": [1, {"c": null}], "a": "x"})");
    // Plain nlohmann::json sorts its keys, so "a" comes out first although the input starts with
    // "b".
    EXPECT_EQ(yaml().encode(plain), "a: \"x\"\nb:\n  - 1\n  - c: null\n");
    // Both calls must return the same shared encoder, not a new one each time.
    EXPECT_EQ(&yaml(), &yaml());
}

}  // namespace
}  // namespace tessarin
