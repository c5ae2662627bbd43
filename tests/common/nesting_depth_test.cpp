/*
 * Checks the two functions that scan JSON or YAML text and return an error once its nesting goes
 * deeper than a limit, or an empty optional when it passes. The YAML forms are generated for a
 * requested depth and measured a second time with yaml-cpp through depthOf, so the expected number
 * doesn't rest on the generators alone. The last test holds the reverse: brackets and dashes that
 * are mere text add no level.
 */
#include "common/nesting_depth.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tessarin {
namespace {

// Each container adds one level to its deepest child, so {a: [x]} gives 2, an empty list gives 1
// and a scalar or null gives 0. Only the values of a map are followed, not its keys.
std::size_t depthOf(const YAML::Node& node) {
    std::size_t below = 0;
    if (node.IsMap()) {
        for (const auto& item : node) below = std::max(below, depthOf(item.second));
    } else if (node.IsSequence()) {
        for (const auto& item : node) below = std::max(below, depthOf(item));
    } else {
        return 0;
    }
    return below + 1;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(NestingDepth, JsonCountsBracketsOutsideStrings) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {repeat("[", 512) + repeat("]", 512), true},
        {repeat("[", 513) + repeat("]", 513), false},
        {repeat(R"({"a":)", 513) + "1" + repeat("}", 513), false},
        {repeat("[", 513), false},  // unclosed: refused before the parser sees it
        // Siblings do not add up; closing brackets give levels back.
        {"[" + repeat("[[]],", 2000) + "[]]", true},
        // Brackets in strings, also after escaped quotes and backslashes.
        {R"(["[[[[[[[[[[", "\"[[[[[[[[[[", "\\", "{{{{{{{{{{{{{{"])", true},
        {R"({"k[[[[[[[[[[[": "v"})", true},
        {R"(["\\\"[[[[[[[[", "]"])", true},  // an escaped quote after an escaped backslash
        {R"(["\\\\", [[[]]]])", false},   // two escaped backslashes end the string
        {R"(["[[[[[[[[[[)", true},           // unterminated: left to the parser
    };
    for (const auto& c : cases) {
        // The length picks the limit: the generated texts run past 100 characters and are held to
        // kMaxNestingDepth, the short hand-written ones to 2, where a bracket run wrongly counted
        // inside a string would be refused. The sibling row opens 4002 brackets and yet is never
        // more than 3 deep.
        const std::size_t limit = c.text.size() > 100 ? kMaxNestingDepth : 2;
        const auto error = jsonNestingError(c.text, limit);
        EXPECT_EQ(!error.has_value(), c.accepted) << c.text.substr(0, 60);
        if (error) {
            EXPECT_NE(error->find("nested deeper than"), std::string::npos) << *error;
        }
    }
    // The offset counts from 0 and names the bracket that crosses the limit: the third one, at
    // byte 2.
    EXPECT_EQ(*jsonNestingError("[[[", 2), "the text is nested deeper than 2 levels (at byte 2)");
}

// Every block and flow form counts exactly: a document at the limit passes,
// one level more is refused, and yaml-cpp agrees on the depth.
TEST(NestingDepth, YamlCountsEveryFormOfNesting) {
    using Make = std::function<std::string(std::size_t)>;
    // Each generator must return a document exactly d levels deep. The last two add a map and a
    // sequence for each step of i, so they need an even d; an odd one would be rounded down by d /
    // 2.
    const std::vector<std::pair<const char*, Make>> forms = {
        {"flow", [](std::size_t d) { return repeat("[", d) + repeat("]", d) + "\n"; }},
        {"flow over lines", [](std::size_t d) { return "k:\n" + repeat("  [\n", d - 1) + repeat("  ]\n", d - 1); }},
        {"block maps",
         [](std::size_t d) {
             std::string out;
             for (std::size_t i = 0; i + 1 < d; ++i) out += std::string(2 * i, ' ') + "k:\n";
             return out + std::string(2 * (d - 1), ' ') + "k: v\n";
         }},
        {"block sequences",
         [](std::size_t d) {
             std::string out;
             for (std::size_t i = 0; i + 1 < d; ++i) out += std::string(2 * i, ' ') + "-\n";
             return out + std::string(2 * (d - 1), ' ') + "- x\n";
         }},
        {"compact sequences", [](std::size_t d) { return repeat("- ", d) + "x\n"; }},
        {"keys over sequences at their own column",
         [](std::size_t d) {
             std::string out;
             for (std::size_t i = 0; i < d / 2; ++i) {
                 const std::string indent(2 * i, ' ');
                 out += indent + (i + 1 < d / 2 ? "- k:\n" : "- k: v\n" + indent + "  k2: w\n");
             }
             return out;
         }},
        {"sequence at its key's column",
         [](std::size_t d) {
             std::string out;
             for (std::size_t i = 0; i < d / 2; ++i) {
                 const std::string indent(2 * i, ' ');
                 out += indent + "k:\n" + indent + "- a\n" + indent + (i + 1 < d / 2 ? "-\n" : "- b\n");
             }
             return out + "after: 1\n";
         }},
    };
    for (const auto& [name, make] : forms) {
        SCOPED_TRACE(name);
        // yaml-cpp agrees on the depth (it refuses flow nesting near 500 itself).
        const std::string small = make(40);
        EXPECT_EQ(depthOf(YAML::Load(small)), 40u);
        // The message after << is evaluated only when the check fails, so the empty optional is
        // not dereferenced on success.
        EXPECT_FALSE(yamlNestingError(small, 40).has_value()) << *yamlNestingError(small, 40);
        EXPECT_TRUE(yamlNestingError(small, 39).has_value());

        const std::string atLimit = make(kMaxNestingDepth);
        EXPECT_FALSE(yamlNestingError(atLimit).has_value()) << *yamlNestingError(atLimit);
        // Two levels over, not one, because 513 / 2 is 256 and the forms that grow by two levels
        // would come out 512 deep and pass.
        const auto error = yamlNestingError(make(kMaxNestingDepth + 2));
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("nested deeper than 512 levels (line "), std::string::npos) << *error;
    }
}

TEST(NestingDepth, YamlTextsCommentsAndPlainScalarsDoNotCount) {
    const std::vector<std::string> documents = {
        "k: |\n  [[[[[[[[[[\n  - - - - - - - - - - x\n\n  {{{{{{{{{{\nnext: >-\n  - - - - - - - - - - -\n",
        "k: \"[[[[[[[[[[\\\" {{{{{{{{{{\"\nl: '[[[[[[[[[['' {{{{{{{{{{'\n",
        "k: \"a\n  [[[[[[[[[[ - - - - - - - - - -\n  b\"\nl: 'x\n  {{{{{{{{{{{{\n  '\n",
        "k: v # [[[[[[[[[[[[\n# - - - - - - - - - - - -\nl: [a, b] # {{{{{{{{{{{\n",
        "k: a[[[[[[[[[[[[\nurl: http://x/{{{{{{{{{{{{\nrule: DOMAIN,a[b]c,- - - - - - - - - -\n",
        "k: [it's, \"[[[[[[[[[[[\", '{{{{{{{{{{{{']\n",
        "--- |\n  [[[[[[[[[[[[\n---\nk: v\n",
    };
    for (const auto& doc : documents) {
        SCOPED_TRACE(doc);
        // LoadAll, because one text holds two documents. It also shows that the texts are valid
        // YAML, so none passes just by being malformed.
        EXPECT_NO_THROW((void)YAML::LoadAll(doc));
        // The real nesting here is at most two levels and the runs of brackets and dashes are far
        // longer, so a limit of 4 passes only if no run is counted.
        EXPECT_FALSE(yamlNestingError(doc, 4).has_value()) << *yamlNestingError(doc, 4);
    }
}

}  // namespace
}  // namespace tessarin
