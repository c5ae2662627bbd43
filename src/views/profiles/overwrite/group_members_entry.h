#pragma once

// The way from the proxy group editor to the pages that pick a group's
// members. The editor's "Select proxies" and "Select proxy providers" rows
// call this; the pages read and change the sheet's proxyGroupProvider
// (`proxies` and `includeAllProxies`, or `use` and `includeAllProviders`)
// through `sheet.scope()` and read the profile id from ProfileIdProvider.

namespace tessarin {

class NestedSheet;

enum class GroupMembersKind { proxies, providers };

// Pushes the member page of `kind` on the sheet's navigator.
void pushGroupMembersPage(NestedSheet& sheet, GroupMembersKind kind);

}  // namespace tessarin
