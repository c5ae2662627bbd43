#pragma once

// The DNS settings: the switch that lets them replace a profile's own DNS
// section, and the section itself. Nothing here talks to the core: the
// values are read at the next set-up of the current profile.

#include "views/config/setting_rows.h"

#include <QFuture>
#include <QWidget>

#include <vector>

namespace tessarin {

class AppLocalizations;

// The 21 rows in their order: the override switch, the 15 options, the 5
// fallback-filter rows.
[[nodiscard]] std::vector<SettingRow> dnsRows(const AppLocalizations& l10n);

// The list: the override row alone, then the "Options" and "Fallback filter" sections.
[[nodiscard]] QWidget* buildDnsListView(StateContainer& container);

// The page titled "DNS" with its Reset action.
[[nodiscard]] QWidget* buildDnsPage(StateContainer& container);

// Asks first; on Confirm replaces the DNS record with the default one
// (the override switch stays). True when it was confirmed.
QFuture<bool> requestDnsReset(QWidget* context, StateContainer& container);

}  // namespace tessarin
