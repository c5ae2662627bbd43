#pragma once

// The pieces the support tickets page is built of: a ticket's card in the
// list, a message's bubble in the conversation, the status and priority
// badges, and the surface panel under the detail's header and reply box.

#include "accel/api/api_response.h"
#include "accel/views/kit/service_widgets.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;

namespace tessarin {

class ImageCache;
class SafeRichText;

struct TicketsViewStyle {
    static constexpr std::chrono::milliseconds pollInterval{5000};
    static constexpr double bubbleShare = 0.75;
    static constexpr int margin = 16;
    static constexpr int bubblePadding = 12;
    static constexpr double bubbleRadius = 16;
    static constexpr double bubbleTailRadius = 4;
    static constexpr int replyMaxLines = 3;
    static constexpr int cardGap = 8;
    // A short list is made whole; a longer one only where it is in view.
    static constexpr int keptCards = 12;
    // The most characters of a subject read: one line cut with an ellipsis
    // on the card, a few lines over the conversation.
    static constexpr qsizetype cardSubjectCharacters = 400;
    static constexpr qsizetype headerSubjectCharacters = 1'000;
    // The newest messages shown at first; "earlier" shows as many more.
    static constexpr int messagePage = 30;
};

// A panel filled with the palette's surface (the detail header, the reply box).
class SurfacePanel final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override;
};

[[nodiscard]] QWidget* ticketStatusBadge(const ApiJson& ticket);
[[nodiscard]] QWidget* ticketLevelBadge(const ApiJson& ticket);

// A ticket in the list; a tap opens it.
class TicketCard final : public ServiceCard {
public:
    TicketCard(const ApiJson& ticket, std::function<void()> onTap);
    [[nodiscard]] QString statusText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
    MessageBubble(const ApiJson& message, ImageCache* images);
    [[nodiscard]] bool isMine() const { return mine_; }

    // As wide as its text or picture needs, at most `maxWidth`.
    void fitTo(int maxWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mine_;
    int maxWidth_ = 320;
    QLabel* author_;
    QLabel* date_;
    SafeRichText* body_;
};

}  // namespace tessarin
