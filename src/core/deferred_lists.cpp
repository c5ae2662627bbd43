/*
 * Splits a JSON configuration into a parsed tree and a set of lists kept as raw text, so that long
 * lists cost no tree until someone reads them. The reader validates the whole text first, then
 * scans the top-level members, parses the ordinary ones and records a view for each deferred list.
 * Those views point into the shared text, which the list holder keeps alive. Later the lists are
 * either parsed element by element or moved into the tree, which ends the holder's use of the
 * text.
 */
#include "core/deferred_lists.h"

#include "common/nesting_depth.h"
#include "models/json_text.h"

#include <algorithm>
#include <unordered_map>

namespace tessarin {
namespace {

// Walks a text already known to be valid JSON.
class Scanner {
public:
    explicit Scanner(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] char peek() {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    // Skips whitespace before the check and steps past the character on a match; on a mismatch the
    // position stays at the offending character.
    void expect(char c) {
        if (peek() != c) throw JsonDecodeError(std::string("not JSON: expected '") + c + "'");
        ++at_;
    }
    // The next value's text, passed over.
    std::string_view value() {
        skipSpace();
        const std::size_t begin = at_;
        const char first = at_ < text_.size() ? text_[at_] : '\0';
        if (first == '"') {
            skipString();
        } else if (first == '{' || first == '[') {
            // Both bracket kinds share one counter, which suffices because valid JSON pairs them
            // correctly. For [1,{"a":"]"}] the depth goes 1, 2, 1, 0, and the quoted bracket is
            // not counted.
            std::size_t depth = 0;
            do {
                const char c = text_[at_];
                if (c == '"') {
                    skipString();
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                else if (c == '}' || c == ']') --depth;
                ++at_;
            } while (depth > 0 && at_ < text_.size());
        } else {
            while (at_ < text_.size() && !isSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
                   text_[at_] != ']')
                ++at_;
        }
        if (at_ == begin) throw JsonDecodeError("not JSON: expected a value");
        return text_.substr(begin, at_ - begin);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    }
    void skipString() {
        for (++at_; at_ < text_.size(); ++at_) {
            // Steps over the escaped character too, so an escaped quote does not end the string.
            if (text_[at_] == '\\') ++at_;
            else if (text_[at_] == '"') break;
        }
        ++at_;
    }

    std::string_view text_;
    std::size_t at_;
};

std::string keyText(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
    return parseJsonText(quoted).get<std::string>();
}

bool isDeferred(std::string_view key, std::string_view value) {
    // A listed key whose value is not an array, such as null, is parsed at once like the others.
    return value.front() == '[' &&
           std::find(std::begin(kDeferredListKeys), std::end(kDeferredListKeys), key) != std::end(kDeferredListKeys);
}

}  // namespace

// The pointer refers into lists_ and is invalid once moveInto clears it.
const std::string_view* DeferredLists::find(std::string_view key) const {
    for (const auto& [name, list] : lists_) {
        if (name == key) return &list;
    }
    return nullptr;
}

bool DeferredLists::empty(std::string_view key) const {
    const std::string_view* list = find(key);
    if (!list) return true;
    Scanner scan(*list);
    scan.expect('[');
    return scan.peek() == ']';
}

void DeferredLists::forEach(std::string_view key, const std::function<void(const Json&)>& each) const {
    const std::string_view* list = find(key);
    if (!list) return;
    Scanner scan(*list);
    scan.expect('[');
    if (scan.peek() == ']') return;
    while (true) {
        // One element is parsed per call and dropped afterwards, so the callback must copy what it
        // wants to keep.
        each(parseJsonText(scan.value()));
        if (scan.peek() == ']') return;
        scan.expect(',');
    }
}

// Bytes of list text, not a number of elements: [1,2] counts as 5.
std::size_t DeferredLists::sizeHint() const {
    std::size_t total = 0;
    for (const auto& [name, list] : lists_) total += list.size();
    return total;
}

void DeferredLists::moveInto(Json& tree) {
    for (const auto& [name, list] : lists_) {
        Json& slot = tree[name];
        // A slot that already holds a value wins over the deferred text.
        if (slot.is_null()) slot = parseJsonText(list);
    }
    // The views go before the text they point into.
    lists_.clear();
    text_.reset();
}

ProfileConfig readProfileConfig(std::shared_ptr<const JsonText> text) {
    const std::string_view view = text->view();
    // Checked whole before anything is kept, so a broken answer fails here
    // as it does when parsed whole, and with the parser's words.
    if (auto error = jsonNestingError(view)) throw JsonDecodeError(*error);
    if (!Json::accept(view)) {
        (void)parseJsonText(view);
        throw JsonDecodeError("not JSON");
    }
    Scanner scan(view);
    if (scan.peek() != '{') throw JsonDecodeError("not JSON: the configuration is not a map");
    scan.expect('{');
    // As the parser: a key seen again keeps its first place and takes the later value.
    std::vector<std::pair<std::string, std::string_view>> entries;
    std::unordered_map<std::string, std::size_t> index;
    if (scan.peek() != '}') {
        while (true) {
            std::string key = keyText(scan.value());
            scan.expect(':');
            const std::string_view value = scan.value();
            // The index takes a copy of the key, which leaves the original free to be moved into
            // entries. For {"a":1,"b":2,"a":3} the result is a with 3, then b with 2.
            const auto [it, added] = index.emplace(key, entries.size());
            if (added) entries.emplace_back(std::move(key), value);
            else entries[it->second].second = value;
            if (scan.peek() == '}') break;
            scan.expect(',');
        }
    }
    ProfileConfig config;
    auto& map = config.tree.get_ref<Json::object_t&>();
    static_cast<Json::object_t::Container&>(map).reserve(entries.size());
    std::vector<std::pair<std::string, std::string_view>> lists;
    for (auto& [key, value] : entries) {
        if (isDeferred(key, value)) {
            lists.emplace_back(key, value);
            // The null holds the key's place in the order and marks the slot for moveInto to fill.
            // Appending without a lookup is fine because entries has no duplicate keys.
            map.emplace_back(std::move(key), nullptr);
        } else {
            map.emplace_back(std::move(key), parseJsonText(value));
        }
    }
    // Moving the shared pointer leaves the text where it is, so the views stay valid.
    config.lists = DeferredLists(std::move(text), std::move(lists));
    return config;
}

}  // namespace tessarin
