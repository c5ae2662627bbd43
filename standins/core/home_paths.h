#pragma once

#include <QString>

#include <optional>

namespace tessarin::core {

// The real location of `path` (relative paths count from `base`), with every
// symbolic link in its existing part resolved. The part that does not exist
// yet is appended as written once "." and ".." are folded.
QString resolvedPath(const QString& path, const QString& base);

// True when `path` (already resolved) lies strictly inside `root`.
bool isInside(const QString& path, const QString& root);

// Deletes a file or folder, refusing anything outside the home's "profiles"
// and "scripts" folders. The last component is never followed: a link is
// removed as a link. A missing entry is no error. Returns "" or the reason.
QString deleteInsideHome(const QString& path, const QString& home);

// Where a provider file may live: the home's "profiles/providers" folder.
QString providersRoot(const QString& home);

// The resolved provider path, or nothing when it leaves the providers root.
std::optional<QString> confinedProviderPath(const QString& path, const QString& home);

// Writes the whole file through a temporary file and a rename, owner-only.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace tessarin::core
