#pragma once

// Override scripts: a user's JavaScript `main(config)` that turns a profile's
// parsed configuration into the one to generate from. Each evaluation gets a
// fresh QuickJS runtime with no host functions, so a script can only compute
// over the data it is handed; memory and running time are bounded.

#include "models/record.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessarin {

// A failed evaluation: the engine's error text (a syntax error, a thrown
// value, a missing `main`), a type error for a result that is not an object,
// or "script timed out".
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptLimits {
    std::size_t memoryBytes = std::size_t{1} << 30;
    std::size_t stackBytes = std::size_t{1} << 20;
    std::chrono::milliseconds timeout{10'000};
};

// Runs `main` of the script over the configuration and returns its result as
// a map. A missing or null "proxy-providers" in `config` is set to an empty
// map first, in the caller's map, so scripts always find that key. Throws
// ScriptError; nothing of a failed run is returned.
[[nodiscard]] Json handleEvaluate(const std::string& scriptText, Json& config, const ScriptLimits& limits = {});

}  // namespace tessarin
