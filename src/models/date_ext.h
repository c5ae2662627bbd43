#pragma once

#include "common/format.h"
#include "models/date_time.h"

#include <string>

namespace tessarin {

struct DateTimeExtension {
    // "2025-01-31", in local time.
    [[nodiscard]] static std::string show(const DateTime& t);
    // "2025-01-31 18:05:09", in local time.
    [[nodiscard]] static std::string showFull(const DateTime& t);
    [[nodiscard]] static bool isBeforeNow(const DateTime& t);
    // "3 days ago" and the like, in the given language.
    [[nodiscard]] static std::string getLastUpdateTimeDesc(const DateTime& t, const AgoTexts& texts = AgoTexts::current(),
                                                           const DateTime& now = DateTime::now());
};

namespace utils {

// "hh:mm:ss" since the given time.
[[nodiscard]] std::string getTimeDifference(const DateTime& since, const DateTime& now = DateTime::now());
// The log export's file name: "Tessarin_2025-01-31.log".
[[nodiscard]] std::string logFile(const DateTime& today = DateTime::now());

}  // namespace utils

}  // namespace tessarin
