/*
 * Finds one address to show as the machine's local IP. getLocalIpAddress runs the whole chain on a
 * pool thread: listNetworkInterfaces takes a snapshot from Qt, and pickLocalIpAddress ranks it and
 * returns the first address found. Wi-Fi is recognised by name first and then through the kernel's
 * folder, whose root is shared state read and written under one mutex.
 */
#include "common/network_interface.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

namespace tessarin {

namespace {
constexpr auto kDefaultSysfsNetRoot = "/sys/class/net";

// The lookup runs on the thread pool while a test may set the root.
std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}
QString& rootSlot() {
    static QString root = QString::fromLatin1(kDefaultSysfsNetRoot);
    return root;
}
}  // namespace

void NetworkInterfaceExt::setSysfsNetRoot(const QString& root) {
    std::lock_guard lock(rootMutex());
    rootSlot() = root.isEmpty() ? QString::fromLatin1(kDefaultSysfsNetRoot) : root;
}

QString NetworkInterfaceExt::sysfsNetRoot() {
    std::lock_guard lock(rootMutex());
    // The copy is made while the lock is held, so the caller's string stays valid when another
    // thread replaces the root.
    return rootSlot();
}

bool NetworkInterfaceExt::isKernelWireless(const QString& name, const QString& root) {
    // The name becomes part of a path: ".." or a slash would make the lookup leave root, and an
    // empty name or "." would test root itself.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return false;
    const QDir dir(root + u'/' + name);
    return QFileInfo::exists(dir.filePath(QStringLiteral("wireless"))) ||
           QFileInfo::exists(dir.filePath(QStringLiteral("phy80211")));
}

bool NetworkInterfaceExt::isWifi(const NetworkInterfaceInfo& info) {
    const QString name = info.name.toLower();
    if (name.contains(u"wlan") || name.contains(u"wi-fi") || name == u"en0" || name == u"eth0") return true;
    // The name goes in as spelled, not lower-cased, because folder names on Linux are
    // case-sensitive.
    return isKernelWireless(info.name, sysfsNetRoot());
}

bool NetworkInterfaceExt::includesIPv4(const NetworkInterfaceInfo& info) {
    return std::any_of(info.addresses.begin(), info.addresses.end(),
                       [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
}

namespace utils {

QString pickLocalIpAddress(std::vector<NetworkInterfaceInfo> interfaces) {
    const auto rank = [](const NetworkInterfaceInfo& info) {
        // Lower ranks come first: Wi-Fi with IPv4 is 0, Wi-Fi without it 1, others 2 and 3. A
        // Wi-Fi interface with only IPv6 (1) therefore still beats a wired one with IPv4 (2).
        return (NetworkInterfaceExt::isWifi(info) ? 0 : 2) + (NetworkInterfaceExt::includesIPv4(info) ? 0 : 1);
    };
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    for (auto& info : interfaces) {
        // Wi-Fi without an address still ranks 1, ahead of working wired interfaces, so it is
        // passed over here instead of ending the search.
        if (info.addresses.isEmpty()) continue;
        std::stable_sort(info.addresses.begin(), info.addresses.end(), [](const QHostAddress& a, const QHostAddress& b) {
            return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
        });
        return info.addresses.front().toString();
    }
    return {};
}

std::vector<NetworkInterfaceInfo> listNetworkInterfaces() {
    std::vector<NetworkInterfaceInfo> out;
    for (const auto& iface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info{iface.name(), {}};
        for (const auto& entry : iface.addressEntries()) {
            const QHostAddress& address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal()) continue;
            info.addresses.push_back(address);
        }
        out.push_back(std::move(info));
    }
    return out;
}

QFuture<QString> getLocalIpAddress() {
    return QtConcurrent::run([] { return pickLocalIpAddress(listNetworkInterfaces()); });
}

}  // namespace utils

}  // namespace tessarin
