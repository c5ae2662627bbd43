#pragma once

// The application settings: nine switches over the application settings
// record; the parts of the system that read them act on their own.

#include "views/config/setting_rows.h"

#include <QWidget>

#include <vector>

namespace tessarin {

class AppLocalizations;

[[nodiscard]] std::vector<SettingRow> applicationSettingRows(const AppLocalizations& l10n);
// The page titled "Application".
[[nodiscard]] QWidget* buildApplicationSettingPage(StateContainer& container);

}  // namespace tessarin
