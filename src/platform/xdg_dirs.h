#pragma once

#include <QString>

namespace tessarin {

// The user's base folders: the variable when it holds an absolute path,
// else the default under the home ("~/.config", "~/.local/share").
[[nodiscard]] QString xdgConfigHome();
[[nodiscard]] QString xdgDataHome();

// The canonical path of the running executable.
[[nodiscard]] QString runningExecutablePath();

}  // namespace tessarin
