#pragma once

// The advanced configuration: rows that open the network, on-demand, DNS,
// global added rules and override script pages.

#include <QWidget>

#include <vector>

namespace tessarin {

class ListItem;
class StateContainer;

// The rows in display order; the added-rules and script rows only when the
// application supplies those pages (SettingsServices).
[[nodiscard]] std::vector<ListItem*> advancedConfigRows(StateContainer& container);

// The page titled "Advanced configuration".
[[nodiscard]] QWidget* buildAdvancedConfigPage(StateContainer& container);

}  // namespace tessarin
