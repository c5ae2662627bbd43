#pragma once

// The four geodata files the core reads from the home folder: each row
// shows the file's size and age and its download address, syncs the file
// through the core and edits the address.

#include "models/app_records.h"

#include <QFuture>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;

namespace tessarin {

class CommonChip;
class CommonScaffold;
class StateContainer;

struct GeoItem {
    const char* label;     // shown, and the core's geodata type
    const char* key;       // the address's key in "geox-url"
    const char* fileName;  // in the home folder
};
[[nodiscard]] const std::vector<GeoItem>& geoItems();

class GeoDataListItem final : public QWidget {
    Q_OBJECT
public:
    GeoDataListItem(StateContainer& container, GeoItem item, QWidget* parent = nullptr);

    [[nodiscard]] const GeoItem& item() const { return item_; }
    [[nodiscard]] bool isUpdating() const { return updating_; }
    [[nodiscard]] std::optional<FileInfo> fileInfo() const { return fileInfo_; }
    [[nodiscard]] QLabel* fileLine() const { return file_; }
    [[nodiscard]] QLabel* urlLine() const { return url_; }
    [[nodiscard]] CommonChip* syncChip() const { return sync_; }
    [[nodiscard]] QWidget* indicator() const { return indicator_; }

    // Asks the core to download the file; an error is shown as a tip.
    QFuture<void> handleUpdateGeoDataItem();
    // The address dialog; a new valid address is stored in the core settings.
    QFuture<void> updateUrl();

private:
    void showUrl(const std::optional<std::string>& url);
    void refreshFile();
    void setUpdating(bool updating);

    StateContainer& container_;
    GeoItem item_;
    std::optional<std::string> currentUrl_;
    std::optional<FileInfo> fileInfo_;
    bool updating_ = false;
    QWidget* details_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* url_ = nullptr;
    CommonChip* sync_ = nullptr;
    QWidget* indicator_ = nullptr;
    QStackedLayout* syncStack_ = nullptr;
};

class ResourcesView final : public QWidget {
    Q_OBJECT
public:
    explicit ResourcesView(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] const std::vector<GeoDataListItem*>& rows() const { return rows_; }

private:
    CommonScaffold* scaffold_ = nullptr;
    std::vector<GeoDataListItem*> rows_;
};

}  // namespace tessarin
