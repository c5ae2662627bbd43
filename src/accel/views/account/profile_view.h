#pragma once

// The service's account page: who is signed in, the plan and its expiry,
// the plan's traffic, the help and support menu and the logout. Its
// figures are the usage holder's; each load refreshes the usage and asks
// the panel's site configuration for the group chat link together. The
// page stays alive while another navigation page is shown.

#include "accel/api/api_response.h"
#include "accel/views/account/account_figures.h"
#include "accel/views/kit/load_generation.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QStackedLayout;
template <typename T>
class QPromise;

namespace tessarin {

class AccountMenu;
class PullToRefreshArea;
class ServiceButton;
class ServiceNoteBox;
class SnackBarHost;
struct ServiceViewPorts;
enum class AccountEntry;

struct ProfileViewStyle {
    static constexpr int margin = 24;
    static constexpr int cardGap = 16;
    static constexpr int sectionGap = 24;
    static constexpr int cardPadding = 20;
    static constexpr int avatarSize = 56;
    // The room the e-mail and plan keep beside the expiry; with less, the
    // expiry goes under them.
    static constexpr int whoRoom = 160;
    static constexpr int userRowGap = 16;
    static constexpr int actionGap = 12;
    static constexpr int barHeight = 10;
    static constexpr int logoutHeight = 52;
    static constexpr std::chrono::milliseconds signInDelay{100};
};

class ProfileView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page.
    explicit ProfileView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~ProfileView() override;

    // The wall clock of the reload rule and the expiry (tests move it by hand).
    void setClock(std::function<QDateTime()> now);

    // What the page shows, for tests and the gallery.
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] std::optional<QString> error() const { return error_; }
    [[nodiscard]] std::optional<QString> groupLink() const { return groupLink_; }
    [[nodiscard]] QString emailText() const;
    [[nodiscard]] QString planText() const;
    [[nodiscard]] QString expiryChipText() const;
    [[nodiscard]] bool expiryChipUrgent() const;
    [[nodiscard]] QString trafficText() const;
    // Empty while hidden.
    [[nodiscard]] QString updatedText() const;
    [[nodiscard]] QString resetText() const;
    // The note that some figures could not be read; empty while hidden.
    [[nodiscard]] QString unreadableText() const;
    [[nodiscard]] profile::Traffic traffic() const;
    [[nodiscard]] int loadsStarted() const { return loadsStarted_; }
    [[nodiscard]] AccountMenu* menu() const { return menu_; }
    [[nodiscard]] QAbstractButton* copyButton() const { return copy_; }
    [[nodiscard]] QWidget* emailLine() const { return email_; }
    [[nodiscard]] ServiceButton* renewButton() const { return renew_; }
    [[nodiscard]] ServiceButton* resetButton() const { return reset_; }
    [[nodiscard]] ServiceButton* retryButton() const { return retry_; }
    [[nodiscard]] QAbstractButton* logoutButton() const { return logout_; }
    [[nodiscard]] PullToRefreshArea* scrollArea() const { return scroll_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

    // The one load: the usage refresh and the site configuration together.
    // Finishes when the newest load has ended (failed ones too), or when
    // the page is gone.
    QFuture<void> loadUserData();
    // The gallery's figures, as a finished load would leave them.
    void showUserData(const std::optional<ApiJson>& data);
    // Entries of the menu, as a tap runs them.
    void runEntry(AccountEntry entry);
    void handleLogout();
    // What a confirmed logout runs before the sign-in page returns: the full
    // clean-up, the stored login's removal and the usage's clearing. Tests
    // hand in a chain with a failing step.
    void setLogoutSteps(std::function<QFuture<void>()> steps);
    [[nodiscard]] static QFuture<void> standardLogoutSteps(ServiceViewPorts& ports);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Load;
    void finishLoad(const std::shared_ptr<Load>& load);
    void releaseLoadWaiters();
    void loadIfNeeded();
    void setView();
    void updateCards();
    void updateMenu();
    void openUrl(const QString& url);
    void openCustomOverwrite();
    void checkUpdate();
    void logoutConfirmed();
    // Rows that do not fit side by side at the page's width stand one above
    // the other, so no card is wider than the page.
    void fitRows();

    ServiceViewPorts& ports_;
    std::function<QDateTime()> now_;
    std::optional<ApiJson> userData_;
    bool isLoading_ = true;
    std::optional<QString> error_;
    std::optional<QDateTime> lastLoadTime_;
    std::optional<QString> groupLink_;
    LoadGeneration generation_;
    int loadsStarted_ = 0;
    std::function<QFuture<void>()> logoutSteps_;
    std::vector<std::shared_ptr<QPromise<void>>> loadWaiters_;

    QStackedLayout* stack_;
    QWidget* loadingView_;
    QWidget* errorView_;
    QLabel* errorText_;
    ServiceButton* retry_;
    PullToRefreshArea* scroll_;
    QWidget* email_;
    QAbstractButton* copy_;
    QLabel* plan_;
    QWidget* chip_;
    QLabel* traffic_;
    QLabel* updated_;
    QWidget* bar_;
    QWidget* resetLine_;
    QWidget* unreadable_;
    ServiceNoteBox* unreadableNote_;
    QLabel* resetText_;
    ServiceButton* renew_;
    ServiceButton* reset_;
    QGridLayout* userGrid_;
    QWidget* expiry_;
    QBoxLayout* actions_;
    AccountMenu* menu_;
    QAbstractButton* logout_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
