// The remote application configuration as fetched: plain JSON, Base64 of
// JSON (with an "encrypted" field) or an enciphered body. Any bytes give a
// configuration or a decode error, never a crash.

#include "accel/config/app_config.h"
#include "accel/config/app_config_service.h"
#include "fuzz_input.h"

#include <exception>
#include <string>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz::text(data, size));
    try {
        const nlohmann::json map = AppConfigService::parseConfig(body);
        (void)AppConfig::fromJson(map);
    } catch (const std::exception&) {
        // A refusal with its reason is what bad input must give.
    }
    return 0;
}
