/*
 * Makes display texts from dates by cutting DateTime's text form and passing time differences to
 * the shared formatters.
 */
#include "models/date_ext.h"

namespace tessarin {

std::string DateTimeExtension::show(const DateTime& t) {
    // The first 10 characters of "2025-01-31 18:05:09.123" are the date. Without toLocal a UTC
    // value would show the UTC day.
    return t.toLocal().toString().substr(0, 10);
}

std::string DateTimeExtension::showFull(const DateTime& t) {
    return t.toLocal().toString().substr(0, 19);
}

bool DateTimeExtension::isBeforeNow(const DateTime& t) {
    return t.isBefore(DateTime::now());
}

std::string DateTimeExtension::getLastUpdateTimeDesc(const DateTime& t, const AgoTexts& texts, const DateTime& now) {
    return lastUpdateTimeDesc(now.difference(t), texts);
}

namespace utils {

std::string getTimeDifference(const DateTime& since, const DateTime& now) {
    return getTimeDifference(now.difference(since));
}

std::string logFile(const DateTime& today) {
    return "Tessarin_" + DateTimeExtension::show(today) + ".log";
}

}  // namespace utils

}  // namespace tessarin
