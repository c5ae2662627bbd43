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
    // "wlan" or "wi-fi" in the lower-cased name, or exactly "en0" or "eth0";
    // or an interface the kernel reports as wireless (Linux names such as
    // "wlp2s0" carry none of those words).
    [[nodiscard]] static bool isWifi(const NetworkInterfaceInfo& info);
    [[nodiscard]] static bool includesIPv4(const NetworkInterfaceInfo& info);

    // True when the kernel's interface folder under `root` has a "wireless"
    // or "phy80211" entry. A name that is not a plain folder name is not.
    [[nodiscard]] static bool isKernelWireless(const QString& name, const QString& root);
    // The folder the kernel lists interfaces in ("/sys/class/net"); tests
    // point it at a folder of their own. An empty root restores the default.
    static void setSysfsNetRoot(const QString& root);
    [[nodiscard]] static QString sysfsNetRoot();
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
