#pragma once

// What the application's root hands the shell once, before the first home
// page is built: the page of each navigation label, and the frame around
// the page area (the service sidebar). Without them the shell shows its
// placeholders and its own rail.

#include "enum/enums.h"

#include <QWidget>

#include <functional>

namespace tessarin {

struct ShellHooks {
    // The page for a navigation label; null for a label it does not build
    // (the label's placeholder is shown).
    std::function<QWidget*(PageLabel)> buildPage;
    // Wraps the shell's page area; the wrapper owns it. When it gives a
    // wrapper, the shell shows no rail of its own on the wide layouts; null
    // leaves the area as it is.
    std::function<QWidget*(QWidget* pageArea)> wrapPageArea;
};

void installShellHooks(ShellHooks hooks);
[[nodiscard]] const ShellHooks& shellHooks();

}  // namespace tessarin
