// The stored settings and the records decoded from them: any JSON document
// gives settings (defaults where it is off), and the strict decoders give a
// record or throw.

#include "fuzz_input.h"
#include "models/config.h"
#include "models/core_settings.h"
#include "models/json_text.h"
#include "models/profile.h"
#include "models/profile_config.h"

#include <exception>

using namespace tessarin;

namespace {
template <typename F>
void tolerate(F&& decode) {
    try {
        decode();
    } catch (const std::exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json j;
    try {
        j = parseJsonText(fuzz::text(data, size));
    } catch (const JsonDecodeError&) {
        return 0;
    }
    tolerate([&] { (void)Config::realFromJson(j); });
    tolerate([&] { (void)Config::fromJson(j); });
    tolerate([&] { (void)PatchClashConfig::fromJson(j); });
    tolerate([&] { (void)ClashConfig::fromJson(j); });
    tolerate([&] { (void)tessarin::fromJson<Profile>(j); });
    tolerate([&] { (void)NetworkProps::fromJson(&j); });
    tolerate([&] { (void)VpnProps::fromJson(&j); });
    tolerate([&] { (void)WindowProps::fromJson(&j); });
    tolerate([&] { (void)ProxiesStyleProps::fromJson(&j); });
    return 0;
}
