#pragma once

#include "platform/autostart_platform.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tessarin {

// Test double of autostart with the values of the Windows start-up list: a
// Run string and a StartupApproved blob whose odd first byte means "switched
// off by the user". Records every write.
class RecordingAutostartPlatform final : public AutostartPlatform {
public:
    explicit RecordingAutostartPlatform(QString executablePath) : executablePath_(std::move(executablePath)) {}

    std::optional<QString> runValue;
    std::optional<QByteArray> approvedValue;
    std::vector<QString> writes;  // "enable" / "disable", only when something changed

    bool isEnabled() override {
        if (!runValue || *runValue != executablePath_) return false;
        if (!approvedValue || approvedValue->isEmpty()) return true;
        return (static_cast<unsigned char>(approvedValue->at(0)) & 1u) == 0;
    }
    void enable() override {
        runValue = executablePath_;
        QByteArray approved(12, '\0');
        approved[0] = 2;
        approvedValue = approved;
        writes.push_back(QStringLiteral("enable"));
    }
    void disable() override {
        if (!runValue && !approvedValue) return;
        runValue.reset();
        approvedValue.reset();
        writes.push_back(QStringLiteral("disable"));
    }

private:
    QString executablePath_;
};

}  // namespace tessarin
