#include "accel/views/support/tickets_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/support/ticket_create_dialog.h"
#include "accel/views/support/ticket_image.h"
#include "accel/views/support/ticket_widgets.h"
#include "common/error_sink.h"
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
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

using TicketsS = TicketsViewStyle;

namespace ticket {

namespace {
std::optional<std::int64_t> statusOf(const ApiJson& ticket) { return panelread::intField(ticket, "status"); }
}  // namespace

bool isClosed(const ApiJson& ticket) { return statusOf(ticket) == 1; }

QString statusText(const ApiJson& ticket) {
    const auto status = statusOf(ticket);
    if (status == 1) return QStringLiteral("已关闭");
    if (status == 0)
        return panelread::intField(ticket, "reply_status") == 1 ? QStringLiteral("已回复") : QStringLiteral("待处理");
    return QStringLiteral("未知");
}

QColor statusColor(const ApiJson& ticket) {
    const auto status = statusOf(ticket);
    if (status == 0)
        return QColor::fromRgba(panelread::intField(ticket, "reply_status") == 1 ? AppColors::kSuccessGreen
                                                                                 : AppColors::kWarningAmber);
    return currentTheme().colors.outline;
}

QString levelText(const ApiJson& ticket) {
    const auto level = panelread::intField(ticket, "level");
    if (level == 1) return QStringLiteral("中");
    if (level == 2) return QStringLiteral("高");
    return QStringLiteral("低");
}

QColor levelColor(const ApiJson& ticket) {
    const auto level = panelread::intField(ticket, "level");
    if (level == 1) return QColor::fromRgba(AppColors::kWarningAmber);
    if (level == 2) return QColor::fromRgba(AppColors::kErrorRed);
    return AppColors::textPrimary();
}

QString dateText(const ApiJson& object, const char* key) {
    const auto seconds = panelread::intField(object, key);
    if (!seconds || *seconds == 0) return QStringLiteral("-");
    return formatUnixSeconds(*seconds, DatePattern::monthDayTime);
}

QString messageMarkdown(const QString& markdown) {
    static const QRegularExpression underline(QStringLiteral("^ {0,3}(-+|=+) *$"));
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(```|~~~)"));
    QStringList lines = markdown.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r')) line.chop(1);
    QString out;
    out.reserve(markdown.size() + markdown.size() / 8);
    bool inFence = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const bool fenceLine = fence.match(line).hasMatch();
        if (!inFence && !fenceLine && underline.match(line).hasMatch()) {
            const qsizetype first = line.indexOf(QRegularExpression(QStringLiteral("[-=]")));
            line.insert(first, u'\\');
        }
        out += line;
        if (i + 1 == lines.size()) break;
        const QString& next = lines[i + 1];
        const bool joined = !inFence && !fenceLine && !line.trimmed().isEmpty() && !next.trimmed().isEmpty() &&
                            !fence.match(next).hasMatch();
        if (fenceLine) inFence = !inFence;
        if (!joined) {
            out += u'\n';
        } else if (next.trimmed().startsWith(QStringLiteral("!["))) {
            // A picture under text is its own paragraph, so the text's lines keep their height.
            out += QStringLiteral("\n\n");
        } else {
            out += QStringLiteral("  \n");
        }
    }
    return out;
}

bool isMine(const ApiJson& message) {
    const ApiJson* mine = panelread::field(message, "is_me");
    return mine && ((mine->is_boolean() && mine->get<bool>()) || (mine->is_number_integer() && *mine == 1));
}

}  // namespace ticket

namespace {

constexpr double kBadgeAlpha = 0.15;
constexpr double kCloseChipAlpha = 0.10;

std::int64_t idOf(const ApiJson& ticket) { return panelread::intField(ticket, "id").value_or(0); }

QString describeCurrent() { return QString::fromStdString(ErrorSink::describe(std::current_exception())); }

// A panel filled with the palette's surface (the detail header, the reply box).
class SurfacePanel final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::surface());
        painter.fillRect(QRect(0, 0, width(), 1), AppColors::border());
    }
};

QWidget* statusBadge(const ApiJson& t) {
    return new TicketPill(ticket::statusText(t), TicketPill::tinted(ticket::statusColor(t), kBadgeAlpha));
}

QWidget* levelBadge(const ApiJson& t) {
    return new TicketPill(QStringLiteral("优先级: ") + ticket::levelText(t),
                          TicketPill::tinted(ticket::levelColor(t), kBadgeAlpha));
}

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

// A ticket in the list; a tap opens it.
class TicketCard final : public ServiceCard {
public:
    TicketCard(const ApiJson& t, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        const int m = ServiceCardStyle::shadowMargin;
        column->setContentsMargins(m + 16, m + 14, m + 16, m + 14);
        column->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(serviceIcon(QStringLiteral("support_agent"), [] { return AppColors::textPrimary(); }, 18));
        auto* subject = plainTextLabel(QString(), authFont(15, 700), AppColors::textPrimary());
        subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString text = QString::fromStdString(panelread::textField(t, "subject").value_or(std::string()));
        subject->setText(subject->fontMetrics().elidedText(text, Qt::ElideRight, 2000));
        subject->setToolTip(text);
        subject_ = subject;
        subjectText_ = text;
        top->addWidget(subject, 1);
        status_ = statusBadge(t);
        top->addWidget(status_);
        column->addLayout(top);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(levelBadge(t));
        bottom->addStretch(1);
        bottom->addWidget(plainTextLabel(ticket::dateText(t, "updated_at"), authFont(12), currentTheme().colors.outline));
        column->addLayout(bottom);
    }
    [[nodiscard]] QString statusText() const { return static_cast<TicketPill*>(status_)->text(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }
    void resizeEvent(QResizeEvent* event) override {
        ServiceCard::resizeEvent(event);
        // One line, cut with an ellipsis at the width it got.
        subject_->setText(subject_->fontMetrics().elidedText(subjectText_, Qt::ElideRight, std::max(0, subject_->width())));
    }

private:
    std::function<void()> onTap_;
    QLabel* subject_;
    QString subjectText_;
    QWidget* status_;
};

// One message: the author and time over the Markdown text, in a bubble
// whose corner on the author's side is nearly square.
class MessageBubble final : public QWidget {
public:
    MessageBubble(const ApiJson& message, ImageCache* images) : mine_(ticket::isMine(message)) {
        auto* column = new QVBoxLayout(this);
        const int pad = TicketsS::bubblePadding;
        column->setContentsMargins(pad, pad - 2, pad, pad);
        column->setSpacing(4);
        const QColor text = mine_ ? AppColors::onPrimaryAction() : currentTheme().colors.onSurface;
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        author_ = plainTextLabel(mine_ ? QStringLiteral("我") : QStringLiteral("客服"), authFont(13, 700), text);
        head->addWidget(author_);
        QColor faint = text;
        faint.setAlphaF(0.7);
        date_ = plainTextLabel(ticket::dateText(message, "created_at"), authFont(11), faint);
        head->addWidget(date_);
        head->addStretch(1);
        column->addLayout(head);
        body_ = new SafeRichText(images);
        body_->setTextInteractionFlags(Qt::NoTextInteraction);
        body_->setLook({[text] { return text; }, 1.2, 4});
        // Only what can be shown is converted; one character more marks the cut.
        const QString markdown =
            SafeRichText::bounded(panelread::textField(message, "message").value_or(std::string()),
                                  SafeRichTextStyle::maxShownCharacters + 1)
                .text;
        hasImage_ = markdown.contains(QStringLiteral("!["));
        body_->setMarkdownContent(ticket::messageMarkdown(markdown));
        column->addWidget(body_);
        QObject::connect(body_, &SafeRichText::imageLoaded, this, [this] { fitTo(maxWidth_); });
    }
    [[nodiscard]] bool isMine() const { return mine_; }

    // As wide as its text needs, at most `maxWidth`; a picture takes it all.
    void fitTo(int maxWidth) {
        maxWidth_ = std::max(120, maxWidth);
        const int pad = TicketsS::bubblePadding;
        const int inner = maxWidth_ - 2 * pad;
        // Each width is laid out once: a long text costs one layout per width.
        const int needed = hasImage_ ? inner : body_->measure(inner).idealWidth;
        const int head = author_->sizeHint().width() + 8 + date_->sizeHint().width();
        const int bubbleWidth = std::min(maxWidth_, std::max(needed, head) + 2 * pad + 2);
        setFixedWidth(bubbleWidth);
        body_->setFixedHeight(body_->heightForWidth(bubbleWidth - 2 * pad) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        const double r = TicketsS::bubbleRadius;
        const double tail = TicketsS::bubbleTailRadius;
        const double bl = mine_ ? r : tail;
        const double br = mine_ ? tail : r;
        QPainterPath path;
        path.moveTo(box.left() + r, box.top());
        path.lineTo(box.right() - r, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
        path.lineTo(box.right(), box.bottom() - br);
        path.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
        path.lineTo(box.left() + bl, box.bottom());
        path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
        path.lineTo(box.left(), box.top() + r);
        path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
        painter.fillPath(path, mine_ ? AppColors::textPrimary() : AppColors::surfaceLow());
    }

private:
    bool mine_;
    bool hasImage_ = false;
    int maxWidth_ = 320;
    QLabel* author_;
    QLabel* date_;
    SafeRichText* body_;
};

}  // namespace

TicketsView::TicketsView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    // List mode.
    auto* listPage = new QWidget;
    listStack_ = new QStackedLayout(listPage);
    listStack_->addWidget(loadingView());
    listStack_->addWidget(emptyStateView(QStringLiteral("support_agent"), QStringLiteral("暂无工单")));
    listScroll_ = new PullToRefreshArea(ports_.scheduler);
    auto* cardsHost = new QWidget;
    cards_ = new QVBoxLayout(cardsHost);
    cards_->setContentsMargins(TicketsS::margin, TicketsS::margin, TicketsS::margin, 96);
    cards_->setSpacing(8);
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
    new QHBoxLayout(badges_);
    badges_->layout()->setContentsMargins(0, 0, 0, 0);
    badges_->layout()->setSpacing(8);
    headerColumn->addWidget(badges_);
    detail->addWidget(header_);

    auto* messagePage = new QWidget;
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
        if (!isDetailMode()) return QtFuture::makeReadyFuture(true);
        backToList();
        return QtFuture::makeReadyFuture(false);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    snackBars_ = new SnackBarHost(this, ports_.scheduler);

    setMode();
    loadTickets();
}

TicketsView::~TicketsView() {
    stopPolling();
    listGeneration_.invalidate();
}

QString TicketsView::title() const { return isDetailMode() ? QStringLiteral("工单详情") : QStringLiteral("我的工单"); }

bool TicketsView::isEmptyShown() const { return !isDetailMode() && listStack_->currentIndex() == 1; }

bool TicketsView::isNoMessagesShown() const { return isDetailMode() && messageStack_->currentIndex() == 1; }

QString TicketsView::detailStatusText() const { return selected_ ? ticket::statusText(*selected_) : QString(); }

QWidget* TicketsView::card(int index) const {
    QLayoutItem* item = index >= 0 && index < cards_->count() ? cards_->itemAt(index) : nullptr;
    return item ? dynamic_cast<TicketCard*>(item->widget()) : nullptr;
}

QStringList TicketsView::cardStatusTexts() const {
    QStringList texts;
    for (int i = 0; i < cards_->count(); ++i)
        if (auto* card = dynamic_cast<TicketCard*>(cards_->itemAt(i)->widget())) texts << card->statusText();
    return texts;
}

std::vector<QWidget*> TicketsView::bubbles() const { return bubbles_; }

QAbstractButton* TicketsView::makeRefresh() {
    auto* refresh = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { loadTickets(); });
    return refresh;
}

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

void TicketsView::updateListState() {
    listScroll_->setRefreshing(false);
    listStack_->setCurrentIndex(isLoading_ ? 0 : tickets_.empty() ? 1 : 2);
}

void TicketsView::updateMessageState() { messageStack_->setCurrentIndex(isLoadingDetail_ ? 0 : messages_.empty() ? 1 : 2); }

// ---- list

void TicketsView::loadTickets() {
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
            const ApiResponse response = done.result();
            if (response.success && !response.data.is_null()) {
                tickets_.clear();
                if (response.data.is_array())
                    for (const ApiJson& entry : response.data) tickets_.push_back(std::make_shared<ApiJson>(entry));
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

void TicketsView::showTickets(const ApiJson& tickets) {
    listGeneration_.invalidate();
    tickets_.clear();
    for (const ApiJson& entry : tickets) tickets_.push_back(std::make_shared<ApiJson>(entry));
    isLoading_ = false;
    rebuildList();
    updateListState();
}

void TicketsView::rebuildList() {
    clearLayout(cards_, 1);
    for (int i = 0; i < int(tickets_.size()); ++i)
        cards_->insertWidget(i, new TicketCard(*tickets_[std::size_t(i)], [this, i] { selectTicket(i); }));
}

// ---- detail

void TicketsView::selectTicket(int index) {
    if (index < 0 || index >= int(tickets_.size())) return;
    stopPolling();
    selected_ = tickets_[std::size_t(index)];
    messages_.clear();
    ++selection_;
    detailSent_ = detailApplied_ = 0;
    // The draft of another ticket never goes to this one.
    reply_->clear();
    rebuildMessages();
    setMode();
    loadTicketDetail(idOf(*selected_), false);
    if (!ticket::isClosed(*selected_)) armPoll();
}

void TicketsView::backToList() {
    stopPolling();
    selected_.reset();
    messages_.clear();
    isLoadingDetail_ = false;
    ++selection_;
    reply_->clear();
    rebuildMessages();
    // The statuses a detail answer copied show without a reload.
    rebuildList();
    setMode();
}

void TicketsView::armPoll() {
    const std::uint64_t selection = selection_;
    pollTimer_ = ports_.scheduler.schedule(TicketsS::pollInterval, [this, selection] {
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

void TicketsView::loadTicketDetail(std::int64_t id, bool isPolling) {
    if (!isPolling) {
        isLoadingDetail_ = true;
        updateMessageState();
    }
    const std::uint64_t selection = selection_;
    const std::uint64_t sent = ++detailSent_;
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::getTicketDetail(id);
    } catch (...) {
        consoleLine("加载工单详情失败: " + ErrorSink::describe(std::current_exception()));
        if (!isPolling) {
            isLoadingDetail_ = false;
            updateMessageState();
        }
        return;
    }
    whenFinished(answer, this, [this, id, isPolling, selection, sent](QFuture<ApiResponse> done) {
        ++detailAnswers_;
        // An answer for a ticket no longer shown changes nothing.
        if (!selected_ || selection != selection_ || idOf(*selected_) != id) return;
        try {
            const ApiResponse response = done.result();
            if (response.success && response.data.is_object() && sent > detailApplied_) {
                detailApplied_ = sent;
                std::vector<ApiJson> fresh;
                if (const ApiJson* list = panelread::listField(response.data, "message"))
                    fresh.assign(list->begin(), list->end());
                const auto before = panelread::intField(*selected_, "status");
                const ApiJson status = response.data.value("status", ApiJson());
                (*selected_)["status"] = status;
                (*selected_)["reply_status"] = response.data.value("reply_status", ApiJson());
                if (ticket::isClosed(*selected_)) stopPolling();
                const bool countChanged = fresh.size() != messages_.size();
                const bool statusChanged = panelread::intField(*selected_, "status") != before;
                if (!isPolling || countChanged || statusChanged) {
                    messages_ = std::move(fresh);
                    rebuildMessages();
                    if (countChanged || !isPolling) scrollToBottom();
                }
            }
        } catch (...) {
            consoleLine("加载工单详情失败: " + ErrorSink::describe(std::current_exception()));
        }
        if (!isPolling) isLoadingDetail_ = false;
        rebuildHeader();
        updateMessageState();
    });
}

void TicketsView::showDetail(int index, const ApiJson& messages) {
    if (index < 0 || index >= int(tickets_.size())) return;
    selected_ = tickets_[std::size_t(index)];
    ++selection_;
    messages_.assign(messages.begin(), messages.end());
    isLoadingDetail_ = false;
    rebuildMessages();
    setMode();
}

void TicketsView::rebuildHeader() {
    if (!selected_) return;
    subject_->setText(QString::fromStdString(panelread::textField(*selected_, "subject").value_or(std::string())));
    auto* row = static_cast<QHBoxLayout*>(badges_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    closeChip_ = nullptr;
    row->addWidget(statusBadge(*selected_));
    row->addWidget(levelBadge(*selected_));
    row->addStretch(1);
    const bool open = !ticket::isClosed(*selected_);
    if (open) {
        auto* chip = new TicketPill(QStringLiteral("关闭工单"),
                                    TicketPill::tinted(QColor::fromRgba(AppColors::kErrorRed), kCloseChipAlpha), true, 28);
        connect(chip, &QAbstractButton::clicked, this, &TicketsView::closeTicket);
        closeChip_ = chip;
        row->addWidget(chip);
    }
    replyBox_->setVisible(open);
}

void TicketsView::rebuildMessages() {
    clearLayout(messageColumn_);
    bubbles_.clear();
    for (const ApiJson& message : messages_) {
        auto* bubble = new MessageBubble(message, ports_.images);
        bubbles_.push_back(bubble);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        if (bubble->isMine()) row->addStretch(1);
        row->addWidget(bubble);
        if (!bubble->isMine()) row->addStretch(1);
        auto* line = new QWidget;
        line->setLayout(row);
        messageColumn_->addWidget(line);
    }
    messageColumn_->addStretch(1);
    fitBubbles();
    updateMessageState();
}

void TicketsView::fitBubbles() {
    const int windowWidth = window() ? window()->width() : width();
    const int limit = int(windowWidth * TicketsS::bubbleShare);
    // Never wider than the list itself on a page narrower than the window.
    const int room = messageScroll_->viewport()->width() - 2 * TicketsS::margin;
    for (QWidget* bubble : bubbles_) static_cast<MessageBubble*>(bubble)->fitTo(room > 0 ? std::min(limit, room) : limit);
}

void TicketsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBubbles();
}

void TicketsView::scrollToBottom() {
    ++scrolls_;
    // After the new rows are laid out.
    (void)ports_.scheduler.schedule(std::chrono::milliseconds(0), [view = QPointer<TicketsView>(this)] {
        if (!view || !view->messageScroll_->isVisible()) return;
        view->messageScroll_->widget()->adjustSize();
        QScrollBar* bar = view->messageScroll_->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

// ---- actions

void TicketsView::sendReply() {
    const QString text = reply_->toPlainText().trimmed();
    if (text.isEmpty() || !selected_ || isSending_) return;
    isSending_ = true;
    send_->setBusy(true);
    const std::int64_t id = idOf(*selected_);
    const std::uint64_t selection = selection_;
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
    const QString key = ticketimage::hostKey();
    if (key.isEmpty() || !selected_) return;
    const std::uint64_t selection = selection_;
    pickAndUploadTicketImage(
        this, ports_.picker, key,
        {[this] { snackBars_->showMessage(QString::fromUtf8(ticketimage::kUploading)); },
         [this, selection](const QString& url) {
             // A picture meant for one ticket never lands in another's draft.
             if (selection != selection_) return;
             reply_->setPlainText(reply_->toPlainText() + QLatin1Char('\n') + ticketimage::markdownLink(url));
             reply_->moveCursor(QTextCursor::End);
             snackBars_->showSuccess(QString::fromUtf8(ticketimage::kUploaded));
         },
         [this](const QString& message) { snackBars_->showFailure(message); }});
}

void TicketsView::closeTicket() {
    if (!selected_) return;
    const std::uint64_t selection = selection_;
    ConfirmOptions options;
    options.title = QStringLiteral("关闭工单");
    options.message = QStringLiteral("确定要关闭该工单吗？关闭后将无法继续回复。");
    whenFinished(showConfirm(this, options), this, [this, selection](QFuture<std::optional<bool>> answer) {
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
                snackBars_->showFailure(response.message && !response.message->empty()
                                            ? QString::fromStdString(*response.message)
                                            : QStringLiteral("关闭失败"));
                return;
            }
            snackBars_->showSuccess(QStringLiteral("工单已关闭"));
            backToList();
            loadTickets();
        });
    });
}

void TicketsView::showCreateTicketDialog() {
    openTicketCreateDialog(this, ports_, [page = QPointer<TicketsView>(this)] {
        if (page) page->loadTickets();
    });
}

}  // namespace tessarin
