#pragma once

// The network settings: the system proxy switch with its bypass list, and
// the TUN switch with its stack. The state layer reacts to the stored values.

#include "views/config/setting_rows.h"

#include <QWidget>

#include <vector>

namespace tessarin {

class AppLocalizations;

// SystemProxyItem, BypassDomainItem, TUNItem, TunStackItem. The VPN rows
// belong to a quick switch this desktop does not offer, so none is here.
[[nodiscard]] std::vector<SettingRow> networkRows(const AppLocalizations& l10n);

// The "System" and "Options" sections.
[[nodiscard]] QWidget* buildNetworkListView(StateContainer& container);
// The page titled "Network", without actions.
[[nodiscard]] QWidget* buildNetworkPage(StateContainer& container);

}  // namespace tessarin
