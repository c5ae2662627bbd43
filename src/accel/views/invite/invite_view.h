#pragma once

// The invitation page of the service account: the user's invite codes with
// their visits, the commission figures with the transfer and withdrawal
// actions, and the commission records page by page. A full load asks for
// the invite data and the commission settings together, then the first
// records page; only the newest full load clears the spinner, and a
// refresh while one runs does nothing. A records page counts only once it
// arrived: a failed page is asked again, and a failed reset keeps the rows.

#include "accel/api/api_response.h"
#include "accel/views/invite/invite_figures.h"
#include "accel/views/invite/invite_parts.h"
#include "accel/views/kit/load_generation.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace tessarin {

class AuthSpinner;
class CommonTabBar;
class LazyRows;
class SampledHeights;
class PullToRefreshArea;
class ServiceButton;
class SnackBarHost;
struct ServiceViewPorts;

enum class InviteFigure { registered, rate, confirmed, pending, withdrawable };

class InviteView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page.
    explicit InviteView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~InviteView() override;

    // The full load (refresh, pull on the overview, after a success).
    void loadData();
    // One records page: the next one, or page 1 again with `reset`.
    void loadDetails(bool reset = false);
    // The "加载更多" row.
    void loadMore();
    void generateCode();
    void copyCode(const QString& code);
    void showTransferDialog();
    void showWithdrawDialog();
    void selectTab(int index);
    // The gallery's page, as finished loads of these answers leave it.
    void showData(const ApiJson& inviteData, const ApiJson& config, const ApiJson& details);

    // The symbol, then the cents with two decimals.
    [[nodiscard]] QString formatMoney(const ApiJson& cents) const;

    // What the page shows, for tests and the gallery.
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isLoadingDetails() const { return isLoadingDetails_; }
    [[nodiscard]] int currentTab() const;
    [[nodiscard]] QString figure(InviteFigure which) const;
    [[nodiscard]] std::int64_t availableCents() const;
    [[nodiscard]] QStringList codes() const;
    [[nodiscard]] QStringList visitTexts() const;
    // The code tiles made now (those in view).
    [[nodiscard]] int madeCodeTiles() const;
    [[nodiscard]] int recordCount() const { return int(details_.size()); }
    [[nodiscard]] std::int64_t total() const { return total_; }
    [[nodiscard]] int currentPage() const { return currentPage_; }
    // The "加载更多" row is there (a button, or a spinner while a page loads).
    [[nodiscard]] bool hasMoreRow() const;
    [[nodiscard]] bool withdrawClosed() const { return withdrawClosed_; }
    [[nodiscard]] const QStringList& withdrawMethods() const { return withdrawMethods_; }
    [[nodiscard]] std::string currencySymbol() const { return currencySymbol_.value_or("¥"); }
    [[nodiscard]] QAbstractButton* refreshButton() const { return refresh_; }
    [[nodiscard]] CommonTabBar* tabBar() const { return tabBar_; }
    [[nodiscard]] ServiceButton* generateButton() const { return generate_; }
    [[nodiscard]] ServiceButton* transferButton() const { return transfer_; }
    [[nodiscard]] ServiceButton* withdrawButton() const { return withdraw_; }
    [[nodiscard]] ServiceButton* loadMoreButton() const { return loadMore_; }
    [[nodiscard]] PullToRefreshArea* overviewArea() const { return overview_; }
    [[nodiscard]] PullToRefreshArea* recordsArea() const { return records_; }
    [[nodiscard]] QWidget* recordsEmpty() const { return recordsEmpty_; }
    [[nodiscard]] QWidget* codesEmpty() const { return codesEmpty_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Load;
    void finishData(const std::shared_ptr<Load>& load);
    void requestDetails(bool reset, std::function<void()> done);
    void applyDetails(const ApiJson& data, int page, bool reset);
    void applyConfig(const ApiJson& config);
    void setView();
    void updateOverview();
    void updateCodes();
    // The tile of the code at `index` (-1: a sample for its height).
    QWidget* codeTile(int index, const QString& text, std::int64_t visits);
    void rebuildRecords();
    void updateRecordsTail();
    void applyWithdrawState();
    // Scrolls the first code not in `before` (else the last) into view above
    // where a bar shows.
    void revealNewCode(const QStringList& before);

    ServiceViewPorts& ports_;
    bool isLoading_ = true;
    ApiJson codes_ = ApiJson::array();
    ApiJson stat_ = ApiJson::array();
    std::vector<ApiJson> details_;
    std::int64_t total_ = 0;
    int currentPage_ = 1;
    bool isLoadingDetails_ = false;
    bool resetRunning_ = false;
    QStringList withdrawMethods_;
    bool withdrawClosed_ = true;
    std::optional<std::string> currencySymbol_;
    LoadGeneration generation_;
    // The codes before a generation, until its reload has shown the new one.
    std::optional<QStringList> codesBeforeGenerate_;

    QStackedLayout* stack_;
    QWidget* loadingView_;
    QAbstractButton* refresh_;
    CommonTabBar* tabBar_;
    QStackedWidget* tabs_;
    PullToRefreshArea* overview_;
    std::vector<QLabel*> figures_;
    ServiceButton* transfer_;
    ServiceButton* withdraw_;
    ServiceButton* generate_;
    QWidget* codesEmpty_;
    std::unique_ptr<SampledHeights> codeHeights_;
    LazyRows* codesList_;
    QStackedWidget* recordsStack_;
    QWidget* recordsEmpty_;
    PullToRefreshArea* records_;
    QVBoxLayout* recordsList_;
    QWidget* tail_;
    ServiceButton* loadMore_;
    AuthSpinner* tailSpinner_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
