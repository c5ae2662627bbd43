#pragma once

#include <QByteArray>

namespace tessarin {

// The content of a mimeapps.list with `mimeType=desktopId` as the default
// under "[Default Applications]": an existing line of that type in the group
// is replaced, else the line is added at the group's end, else the group is
// appended. Every other byte stays as it was.
[[nodiscard]] QByteArray withDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                                const QByteArray& desktopId);

}  // namespace tessarin
