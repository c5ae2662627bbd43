#pragma once

// The public-address check: the lookup services are raced and the first
// usable answer wins.

#include "common/net/request.h"
#include "models/app_records.h"

#include <QFuture>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {

// The reader of each lookup service's answer, in the order of the
// deployment's ipCheckUrls.
using IpInfoReader = IpInfo (*)(const Json&);
[[nodiscard]] const std::vector<IpInfoReader>& ipCheckReaders();

struct IpCheckOptions {
    // Each attempt's own limit.
    std::chrono::milliseconds timeout{10'000};
    // The deployment's when empty; extra ones past the readers are ignored.
    std::vector<std::string> urls;
};

// Never fails: success with the first service's answer, success without
// data when every service failed, error "cancelled" when the token was
// cancelled first. Cancels the token once decided, which aborts the rest.
[[nodiscard]] QFuture<Result<IpInfo>> checkIp(Request& request, const std::shared_ptr<CancelToken>& token,
                                              IpCheckOptions options = {});

}  // namespace tessarin
