#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tessarin {

// The one writer of YAML text: what the core reads as its configuration and
// what the configuration digest is taken over, so the form is fixed byte for
// byte. Texts are double-quoted, texts with line feeds become literal blocks,
// nesting is two spaces, keys stay plain unless a reader would misread them.
// Builds the whole document in one string; safe to call from any thread.
class Yaml final {
public:
    [[nodiscard]] std::string encode(const nlohmann::ordered_json& value) const;
    [[nodiscard]] std::string encode(const nlohmann::json& value) const;

    // The shortest decimal text that reads back as the same double, always
    // with a point or an exponent ("1.0", "0.5", "1e+21").
    [[nodiscard]] static std::string formatDouble(double value);
};

// The single instance.
const Yaml& yaml();

}  // namespace tessarin
