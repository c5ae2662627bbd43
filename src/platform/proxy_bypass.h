#pragma once

#include <QStringList>

namespace tessarin {

// Bypass patterns in the form GNOME's proxy settings read: host names,
// "*.domain", addresses and CIDR ranges. Address prefixes written with a
// wildcard ("10.*", "192.168.*") become their CIDR range; a partial last
// octet ("172.2*") becomes the blocks of its two-digit octets (172.20-29).
// Patterns that cannot name a host (quotes, blanks, control characters) are
// dropped; everything else is kept as written.
[[nodiscard]] QStringList gnomeBypassPatterns(const QStringList& patterns);

}  // namespace tessarin
