#pragma once

// The support tickets page: the list ("我的工单") and one ticket's
// conversation ("工单详情") as two modes of one page. An open ticket is
// asked for again every 5 s on the scheduler while it is shown; answers
// for a ticket no longer shown are dropped, and the reply draft belongs to
// the ticket it was written in. New tickets come from the creation dialog.
//
//   openServicePage(this, ServicePage::tickets, ports);   // pushes TicketsView

#include "accel/api/api_response.h"
#include "accel/views/kit/load_generation.h"
#include "accel/views/support/ticket_cards.h"
#include "accel/views/support/ticket_texts.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tessarin {

class CommonScaffold;
class LazyRows;
class SampledHeights;
class PullToRefreshArea;
class ServiceButton;
class SnackBarHost;
struct ServiceViewPorts;

class TicketsView final : public QWidget {
    Q_OBJECT
public:
    using Ticket = std::shared_ptr<ApiJson>;

    explicit TicketsView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~TicketsView() override;

    void loadTickets();
    // Detail mode for the list entry at `index`.
    void selectTicket(int index);
    void backToList();
    void sendReply();
    void uploadImage();
    void closeTicket();
    void showCreateTicketDialog();
    // The gallery's content, as finished loads would leave it.
    void showTickets(ApiJson tickets);
    void showDetail(int index, const ApiJson& messages);

    // What the page shows, for tests and the gallery.
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isLoadingDetail() const { return isLoadingDetail_; }
    [[nodiscard]] bool isSending() const { return isSending_; }
    [[nodiscard]] bool isDetailMode() const { return selected_ != nullptr; }
    [[nodiscard]] bool isPolling() const { return pollTimer_ != 0; }
    [[nodiscard]] const std::vector<Ticket>& tickets() const { return tickets_; }
    [[nodiscard]] const Ticket& selectedTicket() const { return selected_; }
    [[nodiscard]] const std::vector<ApiJson>& messages() const { return messages_; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isEmptyShown() const;
    [[nodiscard]] bool isNoMessagesShown() const;
    [[nodiscard]] QPlainTextEdit* replyEditor() const { return reply_; }
    [[nodiscard]] QWidget* replyBox() const { return replyBox_; }
    [[nodiscard]] QAbstractButton* closeChip() const { return closeChip_; }
    [[nodiscard]] QAbstractButton* pictureButton() const { return picture_; }
    [[nodiscard]] ServiceButton* sendButton() const { return send_; }
    [[nodiscard]] QWidget* floatingButton() const { return fab_; }
    [[nodiscard]] QString detailStatusText() const;
    // The list card of the entry at `index`; null without one.
    [[nodiscard]] QWidget* card(int index) const;
    // The list cards made now (those in view).
    [[nodiscard]] int madeCards() const;
    // The status text on each list card made now, in list order.
    [[nodiscard]] QStringList cardStatusTexts() const;
    [[nodiscard]] QScrollArea* messageArea() const { return messageScroll_; }
    // Shows the next page of earlier messages above those shown.
    void showEarlierMessages();
    // The button over the shown messages when earlier ones are not shown; null without.
    [[nodiscard]] QAbstractButton* earlierButton() const { return earlier_; }
    // The message bubbles as laid out (their widths follow the window), oldest first.
    [[nodiscard]] std::vector<QWidget*> bubbles() const;
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }
    // Detail answers that came in, applied or dropped.
    [[nodiscard]] int detailAnswers() const { return detailAnswers_; }
    // Times the message list was moved to its end.
    [[nodiscard]] int scrollsToBottom() const { return scrolls_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadTicketDetail(std::int64_t id, bool isPolling);
    void armPoll();
    void stopPolling();
    void scrollToBottom();
    void setMode();
    // Moves the entries of a list answer in; the list they replace is freed off the UI thread.
    void takeTickets(ApiJson&& list);
    void rebuildList();
    void rebuildHeader();
    void rebuildMessages();
    // A message's row: its bubble on the author's side.
    QWidget* messageLine(const ApiJson& message, QWidget*& bubbleOut);
    void updateListState();
    void updateMessageState();
    void fitBubbles();
    QAbstractButton* makeRefresh();

    ServiceViewPorts& ports_;
    std::vector<Ticket> tickets_;
    bool isLoading_ = true;
    Ticket selected_;
    std::vector<ApiJson> messages_;
    std::vector<QWidget*> bubbles_;  // the message bubbles shown, in order
    // How many of the newest messages are shown.
    int shownMessages_ = 0;
    QAbstractButton* earlier_ = nullptr;
    bool isLoadingDetail_ = false;
    bool isSending_ = false;
    std::uint64_t pollTimer_ = 0;
    LoadGeneration listGeneration_;
    // A new one per selection: answers of an earlier selection are dropped.
    std::uint64_t selection_ = 0;
    // Detail requests of this selection in the order sent; an answer older
    // than one already applied is dropped.
    std::uint64_t detailSent_ = 0;
    std::uint64_t detailApplied_ = 0;
    int scrolls_ = 0;
    int detailAnswers_ = 0;

    CommonScaffold* scaffold_;
    QStackedLayout* modes_;
    QStackedLayout* listStack_;
    PullToRefreshArea* listScroll_;
    QVBoxLayout* cards_;
    std::unique_ptr<SampledHeights> cardHeights_;
    LazyRows* cardList_;
    QWidget* header_;
    QLabel* subject_;
    QWidget* badges_;
    QAbstractButton* closeChip_ = nullptr;
    QStackedLayout* messageStack_;
    QScrollArea* messageScroll_;
    QVBoxLayout* messageColumn_;
    QWidget* replyBox_;
    QAbstractButton* picture_ = nullptr;
    QPlainTextEdit* reply_;
    ServiceButton* send_;
    QAbstractButton* refresh_ = nullptr;
    bool scaffoldReady_ = false;
    QWidget* fab_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
