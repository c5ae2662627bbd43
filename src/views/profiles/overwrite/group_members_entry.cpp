#include "views/profiles/overwrite/group_members_entry.h"

#include "views/profiles/overwrite/nested_sheet.h"

namespace tessarin {

// The member pages are not built yet: nothing is pushed.
void pushGroupMembersPage(NestedSheet&, GroupMembersKind) {}

}  // namespace tessarin
