#include "views/profiles/overwrite/group_members_entry.h"

#include "views/profiles/overwrite/custom/group_members_editor.h"
#include "views/profiles/overwrite/custom/group_members_picker.h"
#include "views/profiles/overwrite/nested_sheet.h"

namespace tessarin {
namespace {

// A member page on the sheet's navigator; what it still holds goes into the
// group before the sheet compares the group on its way out.
template <typename Page>
void pushMemberPage(NestedSheet& sheet, Page* page) {
    QObject::connect(&sheet, &NestedSheet::aboutToExit, page, &Page::applyPending);
    (void)sheet.push<QVariant>(page);
}

}  // namespace

void pushGroupMembersPage(NestedSheet& sheet, GroupMembersKind kind) {
    const std::int64_t profileId = ProfileIdProvider::of(&sheet).value_or(0);
    GroupMembersHost host;
    host.open = [](QWidget* from, QWidget* page) {
        NestedSheet* sheet = NestedSheet::of(from);
        auto* picker = qobject_cast<GroupMembersPicker*>(page);
        if (!sheet || !picker) return openNestedPage(from, page);
        pushMemberPage(*sheet, picker);
    };
    pushMemberPage(sheet, new GroupMembersEditor(sheet.scope(), profileId, kind, std::move(host)));
}

}  // namespace tessarin
