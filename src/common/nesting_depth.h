#pragma once

// A bound on how deeply outside JSON and YAML texts may nest. Parsers, copies,
// comparisons and writers of parsed values all recurse once per level, so a
// small text nested tens of thousands deep overflows the stack. These checks
// walk the text once, without recursion, before any parser sees it.
//
// Plain C++ only: the core stand-in compiles this file on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

inline constexpr std::size_t kMaxNestingDepth = 512;

// Empty when the JSON text nests no deeper than `limit`; otherwise the error
// to report. Brackets inside strings do not count; broken text is left to the
// parser to report.
[[nodiscard]] std::optional<std::string> jsonNestingError(std::string_view text,
                                                          std::size_t limit = kMaxNestingDepth);

// The same for YAML: block collections (by indentation, including compact
// "- - x" and "- key: v" forms) and flow collections both count. Quoted,
// block and commented texts are skipped. Where the form is ambiguous the
// count errs high (a continuation line of a plain text that looks like a key
// counts as a level), so what it accepts is safe to parse.
[[nodiscard]] std::optional<std::string> yamlNestingError(std::string_view text,
                                                          std::size_t limit = kMaxNestingDepth);

}  // namespace tessarin
