#pragma once

// Override scripts: a user's JavaScript `main(config)` that turns a profile's
// parsed configuration into the one to generate from. Each evaluation runs in
// a short-lived runner process beside the application (tessarinScriptRunner)
// with a fresh QuickJS runtime and no host functions, under the engine's
// memory and stack limits, a system bound on the process's memory and a kill
// at the time limit. Whatever a script does, the application only ever sees a
// result or an error.

#include "models/record.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessarin {

// A failed evaluation: the engine's error text (a syntax error, a thrown
// value, a missing `main`), a type error for a result that is not an object
// (a promise from an async `main` included), "script timed out", "script ran
// out of memory", or "script engine failed: ..." when the runner itself could
// not run or stopped without an answer.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptLimits {
    std::size_t memoryBytes = std::size_t{256} << 20;
    std::size_t stackBytes = std::size_t{1} << 20;
    std::chrono::milliseconds timeout{10'000};
    // The largest result text taken back from the runner.
    std::size_t resultBytes = std::size_t{64} << 20;
};

// Runs `main` of the script over the configuration and returns its result as
// a map. A missing or null "proxy-providers" in `config` is set to an empty
// map first, in the caller's map, so scripts always find that key. The runner
// is found beside the application (appPath().scriptRunnerPath()). Blocks the
// calling thread for at most the time limit. Throws ScriptError; nothing of a
// failed run is returned.
[[nodiscard]] Json handleEvaluate(const std::string& scriptText, Json& config, const ScriptLimits& limits = {});

}  // namespace tessarin
