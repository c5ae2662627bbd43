#pragma once

// The public exit address and its location, appended to new support
// tickets so support staff can see where a ticket was written from.

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace tessarin {

struct IpLocationInfo {
    std::string ip;        // never empty
    std::string location;  // may be empty

    // The five-line block for a ticket, without a line feed at either end.
    [[nodiscard]] std::string toTicketText() const;
    bool operator==(const IpLocationInfo&) const = default;
};

class IpLocationService final {
public:
    static constexpr std::chrono::milliseconds kTimeout{5'000};

    // {"data": {"ip": ..., "location": [...]}}; none for anything else or a
    // blank address.
    [[nodiscard]] static std::optional<IpLocationInfo> parse(const QByteArray& body);
    // Asks the deployment's service, or the given address; never fails: any
    // failure, a non-2xx answer or a time-out gives none.
    [[nodiscard]] static QFuture<std::optional<IpLocationInfo>> fetch();
    [[nodiscard]] static QFuture<std::optional<IpLocationInfo>> fetch(const QString& address,
                                                                      std::chrono::milliseconds timeout = kTimeout);
};

}  // namespace tessarin
