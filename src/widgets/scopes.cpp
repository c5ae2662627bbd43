/*
 * Looks up the nearest scope at or above a widget on each call and derives a padding, a flag,
 * corner radii or a re-placed sheet scope from it, with a fixed fallback when none is found.
 */
#include "widgets/scopes.h"

namespace tessarin {

SheetProvider* copySheetProvider(const QWidget* from, QWidget* child,
                                 std::function<void(std::optional<QVariant>)> nestedPop) {
    const auto current = SheetProvider::of(from);
    // The type comes from the chain above `from`, not above `child`; with no sheet there it is
    // page.
    return SheetProvider::place(child, SheetScopeValue{current ? current->type : SheetType::page, std::move(nestedPop)});
}

int sheetTopPadding(const QWidget* widget) {
    const auto sheet = SheetProvider::of(widget);
    return sheet && sheet->type == SheetType::bottomSheet ? 68 : 10;
}

bool isFabExtended(const QWidget* widget) {
    return CommonScaffoldFabExtendedProvider::of(widget).value_or(true);
}

RowCorners rowCorners(const QWidget* row) {
    // Tested before the position, so a position found for the copy cannot round it.
    if (ProxyDecoratorProvider::find(row)) return {};
    const auto position = ItemPositionProvider::of(row);
    if (!position) return {};
    const bool top = *position == ItemPosition::start || *position == ItemPosition::startAndEnd;
    const bool bottom = *position == ItemPosition::end || *position == ItemPosition::startAndEnd;
    return {top ? kRowCornerRadius : 0, bottom ? kRowCornerRadius : 0};
}

}  // namespace tessarin
