#pragma once

// The masked, bounded summaries the panel client writes for every request,
// answer and failure.

#include "accel/api/api_response.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <string>
#include <string_view>

namespace tessarin::apilog {

inline constexpr std::size_t kSummaryLimit = 400;

// Longer than 400 characters: the first 400, then "...(<length> chars)".
[[nodiscard]] std::string truncate(std::string_view text);

// "{name: value, ...}" with Authorization and cookies masked; "{}" when empty.
[[nodiscard]] std::string headersSummary(const QList<QPair<QByteArray, QByteArray>>& headers);

// What a body may show. `paymentAnswer` marks a checkout answer, whose
// payment address carries a one-time order token.
// `ticketText` marks a ticket call: its "message" texts are the user's own
// words (a new ticket's carries the public address and location) and show
// only their length.
struct SummaryContext {
    bool paymentAnswer = false;
    bool ticketText = false;
};

// "null" for none; objects as "{key: value, ...}" and lists as "[a, b]" with
// secrets, e-mail addresses, subscription and payment URLs masked at every
// depth; then truncated.
[[nodiscard]] std::string dataSummary(const ApiJson& value, SummaryContext context = {});

}  // namespace tessarin::apilog
