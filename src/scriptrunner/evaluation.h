#pragma once

// One evaluation of an override script's program text in a fresh QuickJS
// runtime with no host functions. Runs inside the script runner process only:
// the engine can crash or exhaust its process on hostile scripts, so the
// application never loads it.

#include <chrono>
#include <cstddef>
#include <string>

namespace tessarin::scriptrunner {

struct EvaluationLimits {
    std::size_t memoryBytes = 0;
    std::size_t stackBytes = 0;
    std::chrono::milliseconds timeout{0};
};

struct Outcome {
    enum class Kind { result, error, timeout, memory };
    Kind kind = Kind::error;
    std::string text;  // the result's JSON text, or the error text
};

// Evaluates the program; its value must be a map of text keys. Never throws
// for anything the script does.
[[nodiscard]] Outcome evaluate(const std::string& program, const EvaluationLimits& limits);

// Set once the engine's allocator has refused memory. Read by the crash
// handler: an engine that runs out of memory can fault while it builds its
// own error.
[[nodiscard]] bool memoryWasRefused();

}  // namespace tessarin::scriptrunner
