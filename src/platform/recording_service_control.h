#pragma once

#include "platform/service_control.h"

#include <deque>
#include <vector>

namespace tessarin {

// Test double of the service manager: answers at once from what the test
// set, and records every question.
class RecordingServiceControl final : public ServiceControl {
public:
    struct Elevated {
        QString program;
        QStringList arguments;
        bool operator==(const Elevated&) const = default;
    };

    bool elevated = false;
    // Answers to unitState, oldest first; the last one repeats.
    std::deque<std::optional<ServiceUnitState>> states{std::nullopt};
    bool elevatedResult = true;
    // Becomes the unit's state once runElevated was called (the install's effect).
    std::optional<ServiceUnitState> stateAfterInstall;

    std::vector<QString> unitQueries;
    std::vector<Elevated> elevatedRuns;

    [[nodiscard]] bool isElevated() const override { return elevated; }
    QFuture<std::optional<ServiceUnitState>> unitState(const QString& unit) override {
        unitQueries.push_back(unit);
        const auto answer = states.front();
        if (states.size() > 1) states.pop_front();
        return QtFuture::makeReadyFuture(answer);
    }
    QFuture<bool> runElevated(const QString& program, const QStringList& arguments) override {
        elevatedRuns.push_back({program, arguments});
        if (stateAfterInstall) states = {stateAfterInstall};
        return QtFuture::makeReadyFuture(elevatedResult);
    }
};

}  // namespace tessarin
