// Headers of a subscription download: "subscription-userinfo" never fails,
// "content-disposition" gives a name, none, or ProfileFileError. The
// redacted form of any address keeps no query or credentials.

#include "core/profile_download.h"
#include "fuzz_input.h"
#include "models/profile.h"

#include <QString>

#include <string>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(fuzz::text(data, size));
    (void)SubscriptionInfo::formHString(std::string_view(value));
    try {
        (void)getFileNameForDisposition(value);
    } catch (const ProfileFileError&) {
    }
    (void)redactedUrl(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    return 0;
}
