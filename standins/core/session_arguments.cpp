/*
 * Checks a request's argument and turns it into the JSON object or text a handler works with. A
 * value of the wrong type ends in badArgument, which throws ArgumentError, so callers go on
 * without testing the result. The method name passed in only opens the message.
 */
#include "session_arguments.h"

#include "common/nesting_depth.h"

namespace tessarin::core {

[[noreturn]] void badArgument(const std::string& message) { throw ArgumentError(message); }

std::string dumpText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json objectArgument(const Json& data, const std::string& method) {
    Json value = data;
    if (data.is_string()) {
        // The depth is measured on the raw text, before the parser builds anything from it.
        if (auto tooDeep = jsonNestingError(data.get_ref<const std::string&>())) badArgument(method + ": " + *tooDeep);
        value = Json::parse(data.get<std::string>(), nullptr, false);
        if (value.is_discarded()) badArgument(method + ": the argument is not valid JSON");
    }
    if (!value.is_object()) badArgument(method + ": the argument must be a JSON object");
    return value;
}

std::string textArgument(const Json& data, const std::string& method, const char* what) {
    if (!data.is_string()) badArgument(method + ": the argument must be a text (" + what + ")");
    return data.get<std::string>();
}

std::string textField(const Json& object, const char* key, const std::string& method, bool required) {
    auto it = object.find(key);
    // Null counts as absent, but an empty text passes even as a required field.
    if (it == object.end() || it->is_null()) {
        if (required) badArgument(method + ": " + inQuotes(key) + " is missing");
        return {};
    }
    if (!it->is_string()) badArgument(method + ": " + inQuotes(key) + " must be a text");
    return it->get<std::string>();
}

}  // namespace tessarin::core
