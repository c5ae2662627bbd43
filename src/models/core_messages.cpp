/*
 * Translates between the proxy core's JSON text and typed messages, covering reply codes, outgoing
 * text and the step from a reply to a result.
 */
#include "models/core_messages.h"

#include "models/json_text.h"

namespace tessarin {

ResultType JsonCodec<ResultType>::read(const Json& j) {
    if (j.is_number()) {
        // Comparing as double accepts 0.0 and -1.0 like the integers, while 0.5 throws.
        const double v = j.is_number_float() ? j.get<double>() : static_cast<double>(j.get<std::int64_t>());
        if (v == 0) return ResultType::success;
        if (v == -1) return ResultType::error;
    }
    throw JsonDecodeError("`" + j.dump() + "` is not one of the supported values: 0, -1");
}

std::string Action::encodeJsonText(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> ActionResult::toResult() const {
    if (code == ResultType::success) return Result<Json>::success(data);
    return Result<Json>::error(textOf(data));
}

ActionResult ActionResult::fromText(std::string_view text) {
    Json message = parseJsonText(text);
    // The data can be a whole proxy list: move it instead of copying it.
    Json data;
    if (message.is_object()) {
        // The swap leaves null behind, so fromJson has no large value to copy; without the key,
        // data stays null.
        if (auto it = message.find("data"); it != message.end()) std::swap(data, *it);
    }
    auto result = fromJson(message);
    result.data = std::move(data);
    return result;
}

}  // namespace tessarin
