/*
 * Stores a layout's items in a vector, with ownership passing in through addItem and out through
 * takeAt.
 */
#include "widgets/item_list_layout.h"

namespace tessarin {

ItemListLayout::~ItemListLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int ItemListLayout::count() const { return int(items_.size()); }

QLayoutItem* ItemListLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// The caller owns the returned item; later items move down one index, so repeated takeAt(0)
// empties the layout.
QLayoutItem* ItemListLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

}  // namespace tessarin
