#include "accel/views/invite/invite_figures.h"

#include "accel/api/panel_endpoints.h"

#include <optional>
#include <string>

namespace tessarin {

namespace invite {

namespace {
const ApiJson* statAt(const ApiJson& stat, std::size_t position) {
    if (!stat.is_array() || position >= stat.size() || stat[position].is_null()) return nullptr;
    return &stat[position];
}
}  // namespace

QString figureText(const ApiJson& stat, std::size_t position) {
    const ApiJson* value = statAt(stat, position);
    if (!value) return QStringLiteral("0");
    return QString::fromStdString(value->is_string() ? value->get<std::string>() : value->dump());
}

QString countText(const ApiJson& stat, std::size_t position) {
    const ApiJson* value = statAt(stat, position);
    const auto count = value ? panelread::boundedInt(*value, 0, panelread::kMaxCount, true) : std::nullopt;
    return QString::number(count.value_or(0));
}

std::int64_t availableCents(const ApiJson& stat) {
    const ApiJson* value = statAt(stat, 4);
    return value ? panelread::centsOf(*value).value_or(0) : 0;
}

CopyText copyTextFor(const QString& website, const QString& code) {
    if (website.isEmpty()) return {code, QStringLiteral("邀请码已复制")};
    return {website + QStringLiteral("/#/register?code=") + code, QStringLiteral("邀请链接已复制")};
}

}  // namespace invite

}  // namespace tessarin
