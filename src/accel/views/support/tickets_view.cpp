/*
 * Shows the user's support tickets as a list and, in the same page, one ticket's conversation with
 * its reply box. Requests answer later, so counters decide whether an answer still matters:
 * listGeneration_ for the list, selection_ for the ticket shown, and detailSent_ with
 * detailApplied_ for the order of detail answers. selected_ shares its ticket object with the
 * list, which is how a status from a detail answer reaches the card. State is changed first; the
 * rebuild and update methods then bring the widgets in line, and setMode() switches between the
 * two pages.
 */
#include "accel/views/support/tickets_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/shown_text.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/support/ticket_create_dialog.h"
#include "accel/views/support/ticket_image.h"
#include "accel/views/support/ticket_widgets.h"
#include "common/error_sink.h"
#include "common/freed_memory.h"
#include "common/scheduler.h"
#include "pages/scaffold.h"
#include "widgets/buttons.h"
#include "widgets/fab.h"
#include "widgets/pop_scope.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

using TicketsS = TicketsViewStyle;

namespace {

constexpr double kCloseChipAlpha = 0.10;

// A ticket without a readable id counts as 0.
std::int64_t idOf(const ApiJson& ticket) { return panelread::intField(ticket, "id").value_or(0); }

// Has to be called inside a catch block; elsewhere there is no current exception to describe.
QString describeCurrent() { return QString::fromStdString(ErrorSink::describe(std::current_exception())); }

// Takes items from the front until `keep` are left at the end. Widgets taken out of a layout stay
// children of its host, so they are hidden at once; deleting them later lets a signal handler of
// one of them finish first.
void clearLayout(QVBoxLayout* layout, int keep = 0) {
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

TicketsView::TicketsView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    // List mode.
    auto* listPage = new QWidget;
    // The order of adding sets the indexes updateListState() and isEmptyShown() rely on: 0
    // loading, 1 empty, 2 the cards.
    listStack_ = new QStackedLayout(listPage);
    listStack_->addWidget(loadingView());
    listStack_->addWidget(emptyStateView(QStringLiteral("support_agent"), QStringLiteral("暂无工单")));
    listScroll_ = new PullToRefreshArea(ports_.scheduler);
    auto* cardsHost = new QWidget;
    cards_ = new QVBoxLayout(cardsHost);
    cards_->setContentsMargins(TicketsS::margin, TicketsS::margin, TicketsS::margin, 96);
    cards_->setSpacing(0);
    // Only the cards in view are made: a panel may list thousands of tickets.
    cardHeights_ = std::make_unique<SampledHeights>([this](int) -> QWidget* {
        // The sample is the first ticket's card without a tap action. The placement below asks for
        // row 0 whatever index it is given, so this one height stands for all cards at a given
        // width.
        return tickets_.empty() ? nullptr : new TicketCard(*tickets_.front(), {});
    });
    cardList_ = new LazyRows(std::make_unique<ColumnPlacement>(
                                 [this](int, int width) { return (*cardHeights_)(0, width); }, QMargins(),
                                 TicketsS::cardGap),
                             [this](int i) {
                                 // The tap carries a row number and not the ticket; selectTicket()
                                 // looks it up in the list held at that moment.
                                 return new TicketCard(*tickets_[std::size_t(i)], [this, i] { selectTicket(i); });
                             });
    cardList_->setKeptRows(TicketsS::keptCards);
    cards_->addWidget(cardList_);
    cards_->addStretch(1);
    listScroll_->setWidgetResizable(true);
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->viewport()->setAutoFillBackground(false);
    listScroll_->setWidget(cardsHost);
    cardsHost->setAutoFillBackground(false);  // setWidget turns it on
    connect(listScroll_, &PullToRefreshArea::refreshRequested, this, [this] { loadTickets(); });
    listStack_->addWidget(listScroll_);

    // Detail mode.
    auto* detailPage = new QWidget;
    auto* detail = new QVBoxLayout(detailPage);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    header_ = new SurfacePanel;
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(TicketsS::margin, 12, TicketsS::margin, 12);
    headerColumn->setSpacing(10);
    subject_ = plainTextLabel(QString(), authFont(16, 700), AppColors::textPrimary(), true);
    headerColumn->addWidget(subject_);
    badges_ = new QWidget;
    // rebuildHeader() casts this layout back to QHBoxLayout, so its type must not change here
    // alone.
    new QHBoxLayout(badges_);
    badges_->layout()->setContentsMargins(0, 0, 0, 0);
    badges_->layout()->setSpacing(8);
    headerColumn->addWidget(badges_);
    detail->addWidget(header_);

    auto* messagePage = new QWidget;
    // The same order as in the list: 0 loading, 1 no messages, 2 the conversation.
    messageStack_ = new QStackedLayout(messagePage);
    messageStack_->addWidget(loadingView());
    messageStack_->addWidget(
        centredView(plainTextLabel(QStringLiteral("暂无消息"), authFont(14), currentTheme().colors.outline)));
    messageScroll_ = new QScrollArea;
    messageScroll_->setFrameShape(QFrame::NoFrame);
    messageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* messagesHost = new QWidget;
    messagesHost->setAutoFillBackground(false);
    messageColumn_ = new QVBoxLayout(messagesHost);
    messageColumn_->setContentsMargins(TicketsS::margin, TicketsS::margin, TicketsS::margin, TicketsS::margin);
    messageColumn_->setSpacing(12);
    messageScroll_->setWidgetResizable(true);
    messageScroll_->viewport()->setAutoFillBackground(false);
    messageScroll_->setWidget(messagesHost);
    messagesHost->setAutoFillBackground(false);  // setWidget turns it on
    messageStack_->addWidget(messageScroll_);
    detail->addWidget(messagePage, 1);

    replyBox_ = new SurfacePanel;
    auto* replyRow = new QHBoxLayout(replyBox_);
    replyRow->setContentsMargins(12, 10, 12, 10);
    replyRow->setSpacing(8);
    // Decided once, when the page is built: a key that arrives later does not add the button.
    // uploadImage() reads the key again at the click.
    if (!ticketimage::hostKey().isEmpty()) {
        auto* picture = new CommonIconButton(IconButtonRole::standard, QStringLiteral("image"));
        picture->setToolTip(QStringLiteral("上传图片"));
        connect(picture, &QAbstractButton::clicked, this, &TicketsView::uploadImage);
        picture_ = picture;
        replyRow->addWidget(picture_, 0, Qt::AlignBottom);
    }
    auto* input = new TicketTextBox(QStringLiteral("输入回复内容..."), TicketsS::replyMaxLines);
    reply_ = input->editor();
    replyRow->addWidget(input, 1, Qt::AlignBottom);
    send_ = new ServiceButton(QString(), ServiceButton::Look::filled);
    send_->setIconName(QStringLiteral("send"));
    send_->setToolTip(QStringLiteral("发送"));
    connect(send_, &QAbstractButton::clicked, this, &TicketsView::sendReply);
    replyRow->addWidget(send_, 0, Qt::AlignBottom);
    detail->addWidget(replyBox_);

    auto* body = new QWidget;
    // setMode() uses these positions: 0 is the list, 1 the detail page.
    modes_ = new QStackedLayout(body);
    modes_->addWidget(listPage);
    modes_->addWidget(detailPage);

    refresh_ = makeRefresh();
    auto* fab = new CommonFloatingActionButton(QStringLiteral("add"), QStringLiteral("新建工单"));
    fab->setColors({AppColors::textPrimary(), AppColors::onPrimaryAction()});
    connect(fab, &QAbstractButton::clicked, this, &TicketsView::showCreateTicketDialog);
    fab_ = fab;
    ScaffoldOptions options;
    options.title = QStringLiteral("我的工单");
    options.actions = {refresh_};
    options.floatingButton = fab_;
    scaffold_ = new CommonScaffold(body, options);
    scaffold_->setBackground([] { return AppColors::pageBg(); });
    // In detail mode the way back leads to the list, not off the page.
    auto* scope = new CommonPopScope(scaffold_, [this](QWidget*) {
        // True lets the page close; false keeps it after the step back to the list.
        if (!isDetailMode()) return QtFuture::makeReadyFuture(true);
        backToList();
        return QtFuture::makeReadyFuture(false);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    snackBars_ = new SnackBarHost(this, ports_.scheduler);

    // Comes after the stacks, the scaffold and the floating button exist, since it touches them
    // all.
    setMode();
    loadTickets();
}

// The poll callback holds a bare `this`, so its timer must be cancelled before the view goes.
// Invalidating the generation also drops a list load under way.
TicketsView::~TicketsView() {
    stopPolling();
    listGeneration_.invalidate();
}

QString TicketsView::title() const { return isDetailMode() ? QStringLiteral("工单详情") : QStringLiteral("我的工单"); }

bool TicketsView::isEmptyShown() const { return !isDetailMode() && listStack_->currentIndex() == 1; }

bool TicketsView::isNoMessagesShown() const { return isDetailMode() && messageStack_->currentIndex() == 1; }

QString TicketsView::detailStatusText() const { return selected_ ? ticket::statusText(*selected_) : QString(); }

QWidget* TicketsView::card(int index) const { return dynamic_cast<TicketCard*>(cardList_->row(index)); }

int TicketsView::madeCards() const { return cardList_->madeRows(); }

QStringList TicketsView::cardStatusTexts() const {
    QStringList texts;
    for (QWidget* row : cardList_->rows())
        if (auto* card = dynamic_cast<TicketCard*>(row)) texts << card->statusText();
    return texts;
}

std::vector<QWidget*> TicketsView::bubbles() const { return bubbles_; }

QAbstractButton* TicketsView::makeRefresh() {
    auto* refresh = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { loadTickets(); });
    return refresh;
}

// Brings the whole page in line with the current mode. Title and actions are replaced just when
// the mode changes or the scaffold has not been set up yet; the header, the floating button and
// both stacks are updated at every call, so it can be called again within a mode.
void TicketsView::setMode() {
    const bool detail = isDetailMode();
    const bool changed = modes_->currentIndex() != (detail ? 1 : 0) || !scaffoldReady_;
    modes_->setCurrentIndex(detail ? 1 : 0);
    if (changed) {
        scaffoldReady_ = true;
        scaffold_->setTitle(title());
        // The scaffold deletes the actions it drops: the list's refresh is made anew.
        refresh_ = detail ? nullptr : (refresh_ ? refresh_ : makeRefresh());
        scaffold_->setActions(detail ? QList<QWidget*>{} : QList<QWidget*>{refresh_});
    }
    fab_->setVisible(!detail);
    if (detail) rebuildHeader();
    updateListState();
    updateMessageState();
}

// Loading wins over the content: tickets held from an earlier load stay in memory but are covered
// until the new answer arrives. The pull indicator is ended here too, since the loading view takes
// over.
void TicketsView::updateListState() {
    listScroll_->setRefreshing(false);
    listStack_->setCurrentIndex(isLoading_ ? 0 : tickets_.empty() ? 1 : 2);
}

void TicketsView::updateMessageState() { messageStack_->setCurrentIndex(isLoadingDetail_ ? 0 : messages_.empty() ? 1 : 2); }

// ---- list

void TicketsView::loadTickets() {
    // The token of this load. With two loads under way, the answer to the older one finds its
    // token out of date and leaves both the list and the loading state to the newer.
    const auto load = listGeneration_.begin();
    isLoading_ = true;
    updateListState();
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::getTickets();
    } catch (...) {
        consoleLine("加载工单失败: " + ErrorSink::describe(std::current_exception()));
        if (listGeneration_.finish(load)) {
            isLoading_ = false;
            updateListState();
        }
        return;
    }
    whenFinished(answer, this, [this, load](QFuture<ApiResponse> done) {
        if (!listGeneration_.isCurrent(load)) return;  // a newer load decides
        try {
            // Taken, not copied: the answer may list thousands of tickets.
            ApiResponse response = done.takeResult();
            // An unsuccessful or null answer leaves the earlier tickets in place, and they show
            // again once loading ends.
            if (response.success && !response.data.is_null()) {
                takeTickets(std::move(response.data));
                rebuildList();
            }
        } catch (...) {
            consoleLine("加载工单失败: " + ErrorSink::describe(std::current_exception()));
        }
        if (listGeneration_.finish(load)) {
            isLoading_ = false;
            updateListState();
        }
    });
}

void TicketsView::showTickets(ApiJson tickets) {
    // A load still under way would otherwise replace these tickets when its answer comes.
    listGeneration_.invalidate();
    takeTickets(std::move(tickets));
    isLoading_ = false;
    rebuildList();
    updateListState();
}

// Data that is not an array empties the list. Entries are moved into shared objects, so the ticket
// open in detail mode stays alive when a reload replaces the list.
void TicketsView::takeTickets(ApiJson&& list) {
    std::vector<Ticket> taken;
    if (list.is_array()) {
        taken.reserve(list.size());
        for (ApiJson& entry : list) taken.push_back(std::make_shared<ApiJson>(std::move(entry)));
    }
    releaseOffTheUiThread(std::exchange(tickets_, std::move(taken)));
}

void TicketsView::rebuildList() {
    // The heights go first, so that the rows set next are measured with the new first ticket.
    cardHeights_->forget();
    cardList_->setCount(int(tickets_.size()));
}

// ---- detail

void TicketsView::selectTicket(int index) {
    // An index outside the present list is ignored.
    if (index < 0 || index >= int(tickets_.size())) return;
    stopPolling();
    // Shared with the list, not copied: what a detail answer writes into it shows on the card as
    // well.
    selected_ = tickets_[std::size_t(index)];
    messages_.clear();
    shownMessages_ = 0;
    // From here on, answers, polls and uploads begun for the ticket shown before are recognised as
    // out of date.
    ++selection_;
    // Both can start again at 0, since answers to the earlier selection are dropped by selection_
    // before these numbers are compared.
    detailSent_ = detailApplied_ = 0;
    // The draft of another ticket never goes to this one.
    reply_->clear();
    rebuildMessages();
    setMode();
    loadTicketDetail(idOf(*selected_), false);
    // Whether to poll is first decided by the status from the list; a detail answer that says
    // closed ends it later.
    if (!ticket::isClosed(*selected_)) armPoll();
}

void TicketsView::backToList() {
    stopPolling();
    selected_.reset();
    messages_.clear();
    // The answer still under way will be dropped before it reaches the line that clears this flag,
    // so it is cleared here.
    isLoadingDetail_ = false;
    ++selection_;
    reply_->clear();
    rebuildMessages();
    // The statuses a detail answer copied show without a reload.
    rebuildList();
    setMode();
}

// Starts a single wait that renews itself after each poll. The next wait begins when the request
// is sent and not when its answer arrives, so a slow answer can be overtaken by a later one;
// loadTicketDetail() sorts that out by number.
void TicketsView::armPoll() {
    const std::uint64_t selection = selection_;
    pollTimer_ = ports_.scheduler.schedule(TicketsS::pollInterval, [this, selection] {
        // The timer has fired, so its handle is cleared first. stopPolling() then does not cancel
        // a finished timer, and the check below can tell whether another one was started
        // meanwhile.
        pollTimer_ = 0;
        if (!selected_ || selection != selection_) return;
        loadTicketDetail(idOf(*selected_), true);
        if (!pollTimer_ && selected_ && selection == selection_ && !ticket::isClosed(*selected_)) armPoll();
    });
}

void TicketsView::stopPolling() {
    if (pollTimer_) ports_.scheduler.cancel(pollTimer_);
    pollTimer_ = 0;
}

// Fetches the conversation of the ticket shown. A normal load covers the messages with the loading
// view and scrolls to the end afterwards; a poll works unseen and redraws just when the number of
// messages or the status has changed.
void TicketsView::loadTicketDetail(std::int64_t id, bool isPolling) {
    if (!isPolling) {
        isLoadingDetail_ = true;
        updateMessageState();
    }
    const std::uint64_t selection = selection_;
    // Numbers the requests within a selection. If 2 is answered before 1, detailApplied_ is 2 and
    // the late answer 1 fails the test 1 > 2, so older data does not replace newer.
    const std::uint64_t sent = ++detailSent_;
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::getTicketDetail(id);
    } catch (...) {
        consoleLine("加载工单详情失败: " + ErrorSink::describe(std::current_exception()));
        // A poll that cannot be sent is just logged; armPoll() still sets up the next one.
        if (!isPolling) {
            isLoadingDetail_ = false;
            updateMessageState();
        }
        return;
    }
    whenFinished(answer, this, [this, id, isPolling, selection, sent](QFuture<ApiResponse> done) {
        // Counts answers before any check, so those that are then dropped are included.
        ++detailAnswers_;
        // An answer for a ticket no longer shown changes nothing.
        if (!selected_ || selection != selection_ || idOf(*selected_) != id) return;
        try {
            // Taken, not copied, its messages moved out: a conversation may
            // run to thousands, and a poll brings all of them again.
            ApiResponse response = done.takeResult();
            if (response.success && response.data.is_object() && sent > detailApplied_) {
                detailApplied_ = sent;
                std::vector<ApiJson> fresh;
                if (auto list = response.data.find("message"); list != response.data.end() && list->is_array()) {
                    fresh.reserve(list->size());
                    for (ApiJson& message : *list) fresh.push_back(std::move(message));
                }
                // Read before the new status is written over it, because the comparison below
                // needs the old one.
                const auto before = panelread::intField(*selected_, "status");
                const ApiJson status = response.data.value("status", ApiJson());
                (*selected_)["status"] = status;
                (*selected_)["reply_status"] = response.data.value("reply_status", ApiJson());
                if (ticket::isClosed(*selected_)) stopPolling();
                const bool countChanged = fresh.size() != messages_.size();
                const bool statusChanged = panelread::intField(*selected_, "status") != before;
                // An unchanged poll leaves the bubbles alone, so the reading position stays. When
                // there is something to redraw, the number shown grows with the new arrivals: 30
                // shown of 50, and an answer with 52, gives 32 shown.
                if (!isPolling || countChanged || statusChanged) {
                    // New messages join those shown; the earlier ones opened stay open.
                    if (!messages_.empty() && fresh.size() > messages_.size())
                        shownMessages_ += int(fresh.size() - messages_.size());
                    // The conversation replaced is freed on a pool thread.
                    releaseOffTheUiThread(std::exchange(messages_, std::move(fresh)));
                    rebuildMessages();
                    // After a change of status alone, a poll leaves the reader where they are.
                    if (countChanged || !isPolling) scrollToBottom();
                } else {
                    // An unchanged poll's copy too.
                    releaseOffTheUiThread(std::move(fresh));
                }
            }
        } catch (...) {
            consoleLine("加载工单详情失败: " + ErrorSink::describe(std::current_exception()));
        }
        // Placed after the try block so that a failed or refused answer ends the loading state
        // too.
        if (!isPolling) isLoadingDetail_ = false;
        rebuildHeader();
        updateMessageState();
    });
}

// Shows a conversation handed in directly, without a request and without starting to poll. The new
// selection number makes answers under way and a waiting poll timer drop out by themselves.
void TicketsView::showDetail(int index, const ApiJson& messages) {
    if (index < 0 || index >= int(tickets_.size())) return;
    selected_ = tickets_[std::size_t(index)];
    ++selection_;
    shownMessages_ = 0;
    messages_.assign(messages.begin(), messages.end());
    isLoadingDetail_ = false;
    rebuildMessages();
    setMode();
}

void TicketsView::rebuildHeader() {
    if (!selected_) return;
    subject_->setText(shownField(*selected_, "subject", TicketsS::headerSubjectCharacters));
    auto* row = static_cast<QHBoxLayout*>(badges_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old chip has just been marked for deletion, and a closed ticket gets no new one.
    closeChip_ = nullptr;
    row->addWidget(ticketStatusBadge(*selected_));
    row->addWidget(ticketLevelBadge(*selected_));
    row->addStretch(1);
    const bool open = !ticket::isClosed(*selected_);
    if (open) {
        auto* chip = new TicketPill(QStringLiteral("关闭工单"),
                                    TicketPill::tinted(QColor::fromRgba(AppColors::kErrorRed), kCloseChipAlpha), true, 28);
        connect(chip, &QAbstractButton::clicked, this, &TicketsView::closeTicket);
        closeChip_ = chip;
        row->addWidget(chip);
    }
    // The reply box follows the status, so it disappears as soon as a poll finds the ticket
    // closed.
    replyBox_->setVisible(open);
}

// The stretch decides the side: before the bubble it pushes the user's own messages to the right,
// after it the others stay on the left. The bubble itself goes out through `bubbleOut`, as
// fitBubbles() needs it and not the line around it.
QWidget* TicketsView::messageLine(const ApiJson& message, QWidget*& bubbleOut) {
    auto* bubble = new MessageBubble(message, ports_.images);
    bubbleOut = bubble;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    if (bubble->isMine()) row->addStretch(1);
    row->addWidget(bubble);
    if (!bubble->isMine()) row->addStretch(1);
    auto* line = new QWidget;
    line->setLayout(row);
    return line;
}

// A long conversation shows its newest messages; each bubble is a laid-out
// document, so all of hundreds would hold the UI thread and hundreds of MB.
void TicketsView::rebuildMessages() {
    clearLayout(messageColumn_);
    bubbles_.clear();
    // clearLayout() has marked this button for deletion along with the bubbles.
    earlier_ = nullptr;
    const int total = int(messages_.size());
    // At least one page is shown, or everything if there is less. If a page were 50, a count of 0
    // would become 50 of 200 messages, starting at index 150, while a conversation of 20 would
    // show in full.
    shownMessages_ = std::clamp(shownMessages_, std::min(total, TicketsS::messagePage), total);
    const int first = total - shownMessages_;
    if (first > 0) {
        auto* earlier = new ServiceButton(QStringLiteral("查看更早的消息"), ServiceButton::Look::text);
        connect(earlier, &QAbstractButton::clicked, this, &TicketsView::showEarlierMessages);
        earlier_ = earlier;
        messageColumn_->addWidget(earlier_, 0, Qt::AlignHCenter);
    }
    for (int i = first; i < total; ++i) {
        QWidget* bubble = nullptr;
        messageColumn_->addWidget(messageLine(messages_[std::size_t(i)], bubble));
        bubbles_.push_back(bubble);
    }
    // Takes up the spare height, so a short conversation sits at the top.
    messageColumn_->addStretch(1);
    fitBubbles();
    updateMessageState();
}

void TicketsView::showEarlierMessages() {
    const int total = int(messages_.size());
    const int first = total - shownMessages_;
    if (first <= 0) return;
    const int from = std::max(0, first - TicketsS::messagePage);
    // The earlier bubbles go above the shown ones; the view keeps its place
    // from the end, so what was read stays where it was.
    QScrollBar* bar = messageScroll_->verticalScrollBar();
    // Distance from the end, which rows added above do not change.
    const int fromEnd = bar->maximum() - bar->value();
    // The button for earlier messages holds the first place, so the bubbles go in after it.
    const int at = earlier_ ? 1 : 0;
    std::vector<QWidget*> added;
    // If a page were 50, with 50 of 200 shown, first is 150 and from is 100: messages 100 to 149
    // go in at places 1 to 50, in their own order.
    for (int i = from; i < first; ++i) {
        QWidget* bubble = nullptr;
        messageColumn_->insertWidget(at + (i - from), messageLine(messages_[std::size_t(i)], bubble));
        added.push_back(bubble);
    }
    // Keeps bubbles_ in the order of the messages, as rebuildMessages() leaves it.
    bubbles_.insert(bubbles_.begin(), added.begin(), added.end());
    shownMessages_ = total - from;
    if (from == 0 && earlier_) {
        messageColumn_->removeWidget(earlier_);
        earlier_->hide();
        earlier_->deleteLater();
        earlier_ = nullptr;
    }
    fitBubbles();
    // The content must take its new size first, or maximum() would still be the old one. With 800
    // left to the end and a maximum grown from 1000 to 3000, the bar moves from 200 to 2200.
    messageScroll_->widget()->adjustSize();
    bar->setValue(bar->maximum() - fromEnd);
}

void TicketsView::fitBubbles() {
    const int windowWidth = window() ? window()->width() : width();
    const int limit = int(windowWidth * TicketsS::bubbleShare);
    // Never wider than the list itself on a page narrower than the window.
    const int room = messageScroll_->viewport()->width() - 2 * TicketsS::margin;
    // Before the first layout the room can be 0 or less; the share of the window then decides
    // alone. The cast holds because bubbles_ is filled just from messageLine(), which makes a
    // MessageBubble.
    for (QWidget* bubble : bubbles_) static_cast<MessageBubble*>(bubble)->fitTo(room > 0 ? std::min(limit, room) : limit);
}

void TicketsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBubbles();
}

void TicketsView::scrollToBottom() {
    // Counts the requests to scroll, also those that find nothing to scroll below.
    ++scrolls_;
    // After the new rows are laid out.
    (void)ports_.scheduler.schedule(std::chrono::milliseconds(0), [view = QPointer<TicketsView>(this)] {
        // Nothing cancels this call when the page closes, so it checks that the view still exists.
        // While the loading view or the list is showing there is no conversation to move.
        if (!view || !view->messageScroll_->isVisible()) return;
        view->messageScroll_->widget()->adjustSize();
        QScrollBar* bar = view->messageScroll_->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

// ---- actions

void TicketsView::sendReply() {
    const QString text = reply_->toPlainText().trimmed();
    // isSending_ keeps a second click from sending the same reply twice.
    if (text.isEmpty() || !selected_ || isSending_) return;
    isSending_ = true;
    send_->setBusy(true);
    const std::int64_t id = idOf(*selected_);
    const std::uint64_t selection = selection_;
    // Each way out below has to run this, or the send button would stay busy.
    const auto finish = [this] {
        isSending_ = false;
        send_->setBusy(false);
    };
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::replyTicket(id, text.toStdString());
    } catch (...) {
        snackBars_->showFailure(QStringLiteral("发送失败: ") + describeCurrent());
        finish();
        return;
    }
    whenFinished(answer, this, [this, id, selection, finish](QFuture<ApiResponse> done) {
        try {
            const ApiResponse response = done.result();
            if (response.success) {
                // Only the draft of the ticket the reply went to.
                if (selection == selection_) {
                    reply_->clear();
                    // A full load and not a poll, so the new reply is fetched at once and scrolled
                    // into view.
                    loadTicketDetail(id, false);
                }
            } else {
                snackBars_->showFailure(
                    response.message && !response.message->empty() ? QString::fromStdString(*response.message)
                                                                   : QStringLiteral("发送失败"));
            }
        } catch (...) {
            snackBars_->showFailure(QStringLiteral("发送失败: ") + describeCurrent());
        }
        finish();
    });
}

void TicketsView::uploadImage() {
    // Read anew at each click, since the remote configuration may have changed after the button
    // was made.
    const QString key = ticketimage::hostKey();
    if (key.isEmpty() || !selected_) return;
    const std::uint64_t selection = selection_;
    pickAndUploadTicketImage(
        this, ports_.picker, key,
        {[this] { snackBars_->showMessage(QString::fromUtf8(ticketimage::kUploading)); },
         [this, selection](const QString& url) {
             // A picture meant for one ticket never lands in another's draft.
             if (selection != selection_) return;
             // The link goes on a line of its own: "Hi" becomes "Hi", a line break and the link.
             // In an empty draft the leading break does no harm, since sendReply() trims the text.
             reply_->setPlainText(reply_->toPlainText() + QLatin1Char('\n') + ticketimage::markdownLink(url));
             reply_->moveCursor(QTextCursor::End);
             snackBars_->showSuccess(QString::fromUtf8(ticketimage::kUploaded));
         },
         [this](const QString& message) { snackBars_->showFailure(message); }});
}

// Asks first, then closes. The list is loaded again afterwards so that its status comes from the
// panel.
void TicketsView::closeTicket() {
    if (!selected_) return;
    const std::uint64_t selection = selection_;
    ConfirmOptions options;
    options.title = QStringLiteral("关闭工单");
    options.message = QStringLiteral("确定要关闭该工单吗？关闭后将无法继续回复。");
    whenFinished(showConfirm(this, options), this, [this, selection](QFuture<std::optional<bool>> answer) {
        // A dialog dismissed without an answer counts as no. The ticket may also have changed
        // while the dialog was open, and the question was about the earlier one.
        if (!answer.result().value_or(false) || !selected_ || selection != selection_) return;
        QFuture<ApiResponse> closing;
        try {
            closing = UserApi::closeTicket(idOf(*selected_));
        } catch (...) {
            snackBars_->showFailure(QStringLiteral("关闭失败: ") + describeCurrent());
            return;
        }
        whenFinished(closing, this, [this](QFuture<ApiResponse> done) {
            ApiResponse response;
            try {
                response = done.result();
            } catch (...) {
                snackBars_->showFailure(QStringLiteral("关闭失败: ") + describeCurrent());
                return;
            }
            if (!response.success) {
                // The panel's own message is preferred; the fixed text stands in when it is
                // missing or empty.
                snackBars_->showFailure(response.message && !response.message->empty()
                                            ? QString::fromStdString(*response.message)
                                            : QStringLiteral("关闭失败"));
                return;
            }
            snackBars_->showSuccess(QStringLiteral("工单已关闭"));
            // Leaving the detail page first also stops its polling and clears the draft.
            backToList();
            loadTickets();
        });
    });
}

void TicketsView::showCreateTicketDialog() {
    // The callback runs later, when the page may be gone, so it holds a guarded pointer and not
    // `this`.
    openTicketCreateDialog(this, ports_, [page = QPointer<TicketsView>(this)] {
        if (page) page->loadTickets();
    });
}

}  // namespace tessarin
