/*
 * Keeps one process-wide ShellHooks value, created empty on first use and replaced whole by each
 * install.
 */
#include "pages/shell_hooks.h"

namespace tessarin {
namespace {

ShellHooks& shellHooksStore() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace

void installShellHooks(ShellHooks hooks) { shellHooksStore() = std::move(hooks); }
const ShellHooks& shellHooks() { return shellHooksStore(); }

}  // namespace tessarin
