#pragma once

#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <vector>

namespace tessarin {

// One network interface as the local-address lookup sees it.
struct NetworkInterfaceInfo {
    QString name;
    QList<QHostAddress> addresses;
};

struct NetworkInterfaceExt {
    // "wlan" or "wi-fi" in the lower-cased name, or exactly "en0" or "eth0".
    [[nodiscard]] static bool isWifi(const NetworkInterfaceInfo& info);
    [[nodiscard]] static bool includesIPv4(const NetworkInterfaceInfo& info);
};

namespace utils {

// Wi-Fi interfaces first, then those with an IPv4 address; the first
// interface with an address gives its first address, IPv4 first; "" if none.
[[nodiscard]] QString pickLocalIpAddress(std::vector<NetworkInterfaceInfo> interfaces);
// The machine's interfaces without loopback and link-local addresses.
[[nodiscard]] std::vector<NetworkInterfaceInfo> listNetworkInterfaces();
// The local IP address text, looked up on the thread pool.
[[nodiscard]] QFuture<QString> getLocalIpAddress();

}  // namespace utils

}  // namespace tessarin
