#pragma once

// A text of the panel's as a place in a list shows it: read in place, only
// as many characters converted as the place can show, and a cut one ends
// with kCutMark. A row's name or number is a line or two; a panel may send
// megabytes in it, and the whole would be converted, measured and elided
// on the UI thread for every row.
//
//   name_->setText(shownField(plan, "name", PlansViewStyle::nameCharacters));

#include "accel/api/api_response.h"
#include "accel/api/panel_endpoints.h"
#include "accel/views/kit/safe_rich_text.h"

#include <QString>

#include <string>
#include <string_view>

namespace tessarin {

// `utf8` cut to `limit` characters, kCutMark ending a cut one.
[[nodiscard]] inline QString shownText(std::string_view utf8, qsizetype limit) {
    SafeRichText::Bounded shown = SafeRichText::bounded(utf8, limit);
    if (shown.cut) shown.text += QChar(kCutMark);
    return shown.text;
}

[[nodiscard]] inline QString shownText(const QString& text, qsizetype limit) {
    SafeRichText::Bounded shown = SafeRichText::bounded(text, limit);
    if (shown.cut) shown.text += QChar(kCutMark);
    return shown.text;
}

// The text field `key` of a panel object cut the same way; the empty text
// when it is missing or no text.
[[nodiscard]] inline QString shownField(const ApiJson& object, const char* key, qsizetype limit) {
    const ApiJson* value = panelread::field(object, key);
    if (!value || !value->is_string()) return {};
    return shownText(std::string_view(value->get_ref<const std::string&>()), limit);
}

}  // namespace tessarin
