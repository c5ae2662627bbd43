/*
 * Reads settings sections so that broken content gives a complete default section, and derives the
 * TUN settings meant for the core.
 */
#include "models/core_settings.h"

namespace tessarin {

Tun Tun::safeFormJson(const Json* j) {
    if (!j || j->is_null()) return Tun{};
    try {
        return fromJson(*j);
    } catch (const std::exception&) {
        return Tun{};
    }
}

// Changes a copy, so the stored settings keep their own routes; the route mode has no influence.
Tun Tun::getRealTun(RouteMode) const {
    return copyWith(*this, [](Tun& t) {
        t.autoRoute = true;
        t.routeAddress.clear();
    });
}

Dns Dns::safeDnsFromJson(const Json& j) {
    try {
        return fromJson(j);
    } catch (const std::exception&) {
        return Dns{};
    }
}

GeoXUrl GeoXUrl::safeFormJson(const Json* j) {
    if (!j || j->is_null()) return GeoXUrl{};
    try {
        return fromJson(*j);
    } catch (const std::exception&) {
        return GeoXUrl{};
    }
}

}  // namespace tessarin
