#include "pages/shell_hooks.h"

namespace tessarin {
namespace {

ShellHooks& installed() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace

void installShellHooks(ShellHooks hooks) { installed() = std::move(hooks); }
const ShellHooks& shellHooks() { return installed(); }

}  // namespace tessarin
