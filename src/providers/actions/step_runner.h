#pragma once

// Runs asynchronous steps one after another where every step must be tried:
// a step that fails (or is cancelled) is reported and the next one runs.

#include <QFuture>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tessarin {

struct AsyncStep {
    std::string name;
    std::function<QFuture<void>()> run;
};

using StepFailure = std::function<void(const std::string& step, std::exception_ptr error)>;

// Completes, never with an error, once the last step has settled. Steps
// start on the UI loop; each waits for the one before.
QFuture<void> runEachStep(std::vector<AsyncStep> steps, StepFailure onFailure);

// A finished future, for the steps that work synchronously.
[[nodiscard]] QFuture<void> doneFuture();

}  // namespace tessarin
