#pragma once

// The basic configuration: fourteen rows over the user's core settings, the
// test URL and the system-DNS switch, with the port dialog.

#include "views/config/setting_rows.h"
#include "views/settings_services.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class AppLocalizations;

// The user-agent options: none, the remote values in order, then the two
// built-in ones; each value once, at its first place.
[[nodiscard]] std::vector<std::optional<std::string>> userAgentOptions(const std::vector<UserAgentChoice>& remote);
// The label of the first remote choice, else "Default".
[[nodiscard]] QString defaultUserAgentLabel(const std::vector<UserAgentChoice>& remote);
// A value's label: the first remote choice carrying it, else the value;
// none: the default label. In the dialog none reads "默认：<default label>".
[[nodiscard]] QString userAgentLabel(const std::vector<UserAgentChoice>& remote,
                                     const std::optional<std::string>& value, bool inDialog);

// The fourteen rows in display order.
[[nodiscard]] std::vector<SettingRow> generalRows(const AppLocalizations& l10n);

// The page titled "Basic configuration".
[[nodiscard]] QWidget* buildConfigPage(StateContainer& container);

}  // namespace tessarin
