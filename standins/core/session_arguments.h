#pragma once

// How the session's handlers read a request's argument and write an answer's
// text; a bad argument throws, and the request answers with its message.

#include "core_config.h"

#include <stdexcept>
#include <string>

namespace tessarin::core {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void badArgument(const std::string& message);

// Texts from files may hold broken UTF-8; they are replaced, never a failure.
std::string dumpText(const Json& json);

// Parameter records arrive as a JSON text inside "data"; an object is taken as is.
Json objectArgument(const Json& data, const std::string& method);

std::string textArgument(const Json& data, const std::string& method, const char* what);

std::string textField(const Json& object, const char* key, const std::string& method, bool required = true);

}  // namespace tessarin::core
