/*
 * Measures how deeply JSON and YAML texts nest without parsing them, and gives an error text once
 * a limit is passed. The JSON check is one loop with a single bracket counter that jumps over
 * strings. The YAML check feeds lines to a scanner whose state carries over between them: an open
 * quote, an open block text, the flow bracket count and the stack of block collections. Depth is
 * the stack's size plus the flow count, tested whenever either grows. A scanner serves one run, as
 * nothing resets its state at the start.
 */
#include "common/nesting_depth.h"

#include <array>
#include <cstring>
#include <vector>

namespace tessarin {
namespace {

std::string tooDeep(std::size_t limit, const std::string& where) {
    return "the text is nested deeper than " + std::to_string(limit) + " levels (" + where + ")";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One pass over a YAML text, line by line. The open block collections are a
// stack of (column, kind); flow brackets are a counter on top of it.
class YamlDepthScan {
public:
    YamlDepthScan(std::string_view text, std::size_t limit) : t_(text), limit_(limit) {}

    std::optional<std::string> run() {
        std::size_t begin = 0;
        while (begin <= t_.size() && !error_) {
            std::size_t end = t_.find('\n', begin);
            // Without a further line feed, next lands one past the size and ends the loop; a text
            // that ends in a line feed still gets a final empty line.
            const std::size_t next = end == std::string_view::npos ? t_.size() + 1 : end + 1;
            if (end == std::string_view::npos) end = t_.size();
            if (end > begin && t_[end - 1] == '\r') --end;
            line(begin, end);
            ++lineNumber_;
            begin = next;
        }
        return error_;
    }

private:
    enum class Kind { map, seq };
    struct Level {
        std::size_t col;
        Kind kind;
    };

    void line(std::size_t b, std::size_t e) {
        std::size_t p = b;
        bool node = true;  // the next token starts a node
        if (quote_) {
            p = closeQuote(p, e);
            if (quote_) return;
            node = false;
        } else if (flow_ == 0) {
            std::size_t n = 0;
            while (b + n < e && t_[b + n] == ' ') ++n;
            // Tested before the block text, because a top-level block text has owner -1 and no
            // indentation could end it; only a marker does.
            if (documentMarker(b, e)) {
                reset();
                p = b + 3;
            } else if (inBlockText_) {
                // Blank lines and lines indented past the owner are its text.
                if (b + n == e || static_cast<long>(n) > blockTextOwner_) return;
                inBlockText_ = false;
            }
            if (p == b) {
                p = b + n;
                if (p == e || t_[p] == '#' || (n == 0 && t_[p] == '%')) return;
            }
        }
        // Fallback for a key whose quote or bracket opened on an earlier line; a node that starts
        // on this line sets its own column below.
        keyCol_ = p - b;
        while (p < e && !error_) {
            const char c = t_[p];
            if (isBlank(c)) {
                ++p;
                continue;
            }
            if (c == '#' && (p == b || isBlank(t_[p - 1]))) return;
            if (flow_ > 0) {
                p = flowChar(p, e, node);
                if (quote_) return;
                continue;
            }
            const std::size_t col = p - b;
            if (node) {
                // The node flag stays set after the indicator, so "- - x" enters columns 0 and 2
                // and counts two levels. In "-1" no blank follows, so it is plain text.
                if ((c == '-' || c == '?') && (p + 1 == e || isBlank(t_[p + 1]))) {
                    enter(col, c == '-' ? Kind::seq : Kind::map);
                    ++p;
                    continue;
                }
                if (c == '&' || c == '!') {  // anchors and tags precede the node
                    while (p < e && !isBlank(t_[p])) ++p;
                    continue;
                }
                if (c == '|' || c == '>') {
                    inBlockText_ = true;
                    // For "key: |" at column 0 the owner is 0: lines indented by one or more are
                    // skipped as text, and the next non-blank line at column 0 is scanned again.
                    blockTextOwner_ = block_.empty() ? -1 : static_cast<long>(block_.back().col);
                    return;
                }
                keyCol_ = col;
                node = false;
                if (c == '[' || c == '{') {
                    openFlow();
                    node = true;
                    ++p;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    p = closeQuote(p + 1, e);
                    if (quote_) return;
                    continue;
                }
            }
            if (c == ':' && (p + 1 == e || isBlank(t_[p + 1]))) {
                enter(keyCol_, Kind::map);
                node = true;
            }
            ++p;
        }
    }

    // One character inside flow brackets; returns the next position.
    std::size_t flowChar(std::size_t p, std::size_t e, bool& node) {
        const char c = t_[p];
        switch (c) {
            case '[':
            case '{':
                openFlow();
                node = true;
                break;
            case ']':
            case '}':
                if (flow_ > 0) --flow_;
                node = false;
                break;
            case ',':
            case '?':
            case ':':
                node = true;
                break;
            case '"':
            case '\'':
                // A quote opens a quoted text only where a node may start. In [it's] the
                // apostrophe is plain text; taking it as an opening quote would hide the closing
                // bracket.
                if (node) {
                    quote_ = c;
                    node = false;
                    return closeQuote(p + 1, e);
                }
                break;
            default:
                node = false;
        }
        return p + 1;
    }

    // Scans a quoted text from `p`; clears quote_ and returns the position
    // after the closing quote, or leaves quote_ set when the line ends first.
    std::size_t closeQuote(std::size_t p, std::size_t e) {
        while (p < e) {
            const char c = t_[p];
            if (quote_ == '"' && c == '\\') {
                // Skips the escaped character too, so \" does not close the text. With the
                // backslash last on the line p passes the end, which is why the function returns e
                // and not p.
                p += 2;
                continue;
            }
            if (c == quote_) {
                if (quote_ == '\'' && p + 1 < e && t_[p + 1] == '\'') {
                    p += 2;
                    continue;
                }
                quote_ = 0;
                return p + 1;
            }
            ++p;
        }
        return e;
    }

    bool documentMarker(std::size_t b, std::size_t e) const {
        if (e - b < 3) return false;
        const std::string_view head = t_.substr(b, 3);
        if (head != "---" && head != "...") return false;
        return b + 3 == e || isBlank(t_[b + 3]);
    }

    // quote_ needs no clearing, as a marker is looked for only when no quote is open. The line
    // number runs on, so errors count from the start of the whole text.
    void reset() {
        block_.clear();
        flow_ = 0;
        inBlockText_ = false;
    }

    void enter(std::size_t col, Kind kind) {
        // Leave the collections this entry is not inside. A sequence may sit at
        // its key's own column; a later key at that column ends it.
        while (!block_.empty()) {
            const Level& top = block_.back();
            // Take "a:", "- x", "b: y", all at column 0: the dash is pushed on top of a's map,
            // then b pops that sequence and finds the map again, so the depth returns to 1.
            // Without this, b would be pushed as a third level.
            const bool seqUnderKey = top.col == col && top.kind == Kind::seq && kind == Kind::map &&
                                     block_.size() >= 2 && block_[block_.size() - 2].col == col;
            if (top.col > col || seqUnderKey) {
                block_.pop_back();
            } else {
                break;
            }
        }
        // A sibling entry shares the level that is already open, so a long list or map costs one
        // level.
        if (!block_.empty() && block_.back().col == col && block_.back().kind == kind) return;
        block_.push_back({col, kind});
        check();
    }

    void openFlow() {
        ++flow_;
        check();
    }

    void check() {
        // Both counts add up: "a: [[1]]" is one block level plus two flow levels. A depth equal to
        // the limit still passes, and the first error is kept.
        if (block_.size() + flow_ > limit_ && !error_) error_ = tooDeep(limit_, "line " + std::to_string(lineNumber_));
    }

    std::string_view t_;
    std::size_t limit_;
    std::size_t lineNumber_ = 1;
    std::vector<Level> block_;
    std::size_t flow_ = 0;
    std::size_t keyCol_ = 0;
    // Holds the quote character that is open, or 0 for none; it stays set across line ends so that
    // the next line resumes inside the text.
    char quote_ = 0;
    bool inBlockText_ = false;
    long blockTextOwner_ = -1;
    std::optional<std::string> error_;
};

}  // namespace

std::optional<std::string> jsonNestingError(std::string_view text, std::size_t limit) {
    // Core answers run to tens of megabytes: skip uninteresting bytes by table
    // and string bodies by memchr.
    static constexpr auto kInteresting = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : std::string_view("\"[]{}")) table[c] = true;
        return table;
    }();
    std::size_t depth = 0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end) {
        while (p < end && !kInteresting[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        switch (*p) {
            case '"': {
                // The closing quote is the first one after an even run of backslashes.
                const char* q = p + 1;
                for (;;) {
                    // A quote after an odd run of backslashes is escaped, so the search goes on
                    // behind it: one backslash keeps the string open, two are an escaped backslash
                    // and the quote closes it. The run is counted back no further than the
                    // string's first character.
                    q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                    if (!q) return std::nullopt;  // unterminated: the parser says so
                    const char* run = q;
                    while (run > p + 1 && run[-1] == '\\') --run;
                    if ((q - run) % 2 == 0) break;
                    ++q;
                }
                p = q;
                break;
            }
            case '[':
            case '{':
                // The byte offset counts from 0: with a limit of 2, "[[[" fails at byte 2.
                if (++depth > limit) return tooDeep(limit, "at byte " + std::to_string(p - begin));
                break;
            default:  // a closing bracket
                // Bracket kinds are not matched against each other, and a stray closing bracket at
                // depth 0 is ignored, since the unsigned counter would wrap to a huge value.
                if (depth > 0) --depth;
                break;
        }
        ++p;
    }
    return std::nullopt;
}

std::optional<std::string> yamlNestingError(std::string_view text, std::size_t limit) {
    return YamlDepthScan(text, limit).run();
}

}  // namespace tessarin
