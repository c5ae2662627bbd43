#pragma once

// The providers sheet: the core's proxy and rule providers, each with its
// last update, entry count and usage, an upload of a local file in place of
// its content and, for providers fetched over HTTP, a sync.

#include "models/core_payloads.h"

#include <QFuture>
#include <QWidget>

#include <string>
#include <vector>

namespace tessarin {

class CommonChip;
class StateContainer;

// One provider row.
class ProviderItem final : public QWidget {
    Q_OBJECT
public:
    ProviderItem(StateContainer& container, ExternalProvider provider, QWidget* parent = nullptr);
    [[nodiscard]] const ExternalProvider& provider() const { return provider_; }
    // The subtitle's time line ("" when never updated).
    [[nodiscard]] QString timeLine() const { return timeLine_; }
    [[nodiscard]] CommonChip* uploadChip() const { return upload_; }
    // None for providers not fetched over HTTP.
    [[nodiscard]] CommonChip* syncChip() const { return sync_; }
    // The spinner shown in the sync chip's place while updating.
    [[nodiscard]] QWidget* syncSpinner() const { return spinner_; }

    QFuture<void> handleUpdateProvider();
    QFuture<void> handleSideLoadProvider();

private:
    StateContainer& container_;
    ExternalProvider provider_;
    QString timeLine_;
    CommonChip* upload_ = nullptr;
    CommonChip* sync_ = nullptr;
    QWidget* spinner_ = nullptr;
};

class ProvidersView final : public QWidget {
    Q_OBJECT
public:
    explicit ProvidersView(StateContainer& container, QWidget* parent = nullptr);
    // As wide as a side sheet allows: the rows and chips need the room.
    [[nodiscard]] QSize sizeHint() const override;

    // Asks the core to update every provider, then shows the failures together.
    QFuture<void> updateProviders();
    [[nodiscard]] const std::vector<ProviderItem*>& items() const { return items_; }
    // The section titles shown, in order.
    [[nodiscard]] QStringList sectionTitles() const { return titles_; }

private:
    void rebuild(const std::vector<ExternalProvider>& providers);

    StateContainer& container_;
    QWidget* list_;
    std::vector<ProviderItem*> items_;
    QStringList titles_;
};

}  // namespace tessarin
