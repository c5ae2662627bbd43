#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessarin {

// Lists of a document's top-level map that are kept apart from it, each
// handed to the writer one element at a time: a profile's proxy and group
// lists are most of its size, and as values they would take several times
// their text's memory all at once.
class YamlListSource {
public:
    virtual ~YamlListSource() = default;
    // Whether the value of the top-level key comes from here; the document
    // holds null at the key's place.
    [[nodiscard]] virtual bool has(std::string_view key) const = 0;
    [[nodiscard]] virtual bool empty(std::string_view key) const = 0;
    // Each element in order; it may be gone once `each` returns.
    virtual void forEach(std::string_view key,
                         const std::function<void(const nlohmann::ordered_json&)>& each) const = 0;
    // About the size of all the lists as text, for sizing the output.
    [[nodiscard]] virtual std::size_t sizeHint() const = 0;
};

// The one writer of YAML text: what the core reads as its configuration and
// what the configuration digest is taken over, so the form is fixed byte for
// byte. Texts are double-quoted, texts with line feeds become literal blocks,
// nesting is two spaces, keys stay plain unless a reader would misread them.
// Builds the whole document in one string; safe to call from any thread.
class Yaml final {
public:
    [[nodiscard]] std::string encode(const nlohmann::ordered_json& value) const;
    [[nodiscard]] std::string encode(const nlohmann::json& value) const;
    // As encode, with the top-level values that are null in `value` and that
    // `lists` has written from there: the same text as with them in place.
    [[nodiscard]] std::string encode(const nlohmann::ordered_json& value, const YamlListSource& lists) const;

    // The shortest decimal text that reads back as the same double, always
    // with a point or an exponent ("1.0", "0.5", "1e+21").
    [[nodiscard]] static std::string formatDouble(double value);
};

// The single instance.
const Yaml& yaml();

}  // namespace tessarin
