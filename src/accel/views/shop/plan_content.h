#pragma once

// What a plan's free "content" field says it includes: a JSON list of
// benefits, an HTML fragment, or plain text with one benefit per line or
// per ";". Pure functions, shared by the plan cards and the benefit sheet.
//
//   const QString content = plancontent::contentText(plan);
//   if (auto features = plancontent::cardFeatures(plan)) ...   // rows
//   else if (!content.isEmpty()) plancontent::plainTextFromHtml(content);

#include "accel/api/api_response.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessarin {

// One benefit; `support` false: the plan lacks it (the line shows what is missing).
struct PlanFeature {
    QString feature;
    bool support = true;
    bool operator==(const PlanFeature&) const = default;
};

namespace plancontent {

enum class ContentKind { json, html, text };
// "json", "html" or "text".
[[nodiscard]] const char* kindName(ContentKind kind);

// The text form of the plan's "content"; empty when missing or null.
[[nodiscard]] QString contentText(const ApiJson& plan);
// A "[" start that decodes whole: json; else anything tag-like ("<...>",
// so "1 < 2 > 0" too): html; else text.
[[nodiscard]] ContentKind contentType(const QString& content);
// Split at ";" and line feeds, trimmed, empty pieces dropped.
[[nodiscard]] QStringList parseTextFeatures(const QString& content);
// Never fails: anything that does not decode to a list, or a list holding an
// object without any entry, gives no benefits at all.
[[nodiscard]] std::vector<PlanFeature> parseJsonFeatures(const QString& content);
// The JSON or text benefits of a plan; none when empty, for HTML, or
// without content.
[[nodiscard]] std::optional<std::vector<PlanFeature>> cardFeatures(const ApiJson& plan);
// Line breaks and paragraph ends as spaces, tags as spaces, "&nbsp;" as a
// space, white space collapsed and trimmed; other entities stay as written.
[[nodiscard]] QString plainTextFromHtml(const QString& content);

// The plan's traffic: the integer (a fraction truncated) then " GB", no
// unit scaling; "0 GB" without a value, or with one that is negative, above
// kMaxTrafficGb or not a number.
[[nodiscard]] QString formatTraffic(const ApiJson& value);

// The card's short preview, decided from the plan alone.
struct Preview {
    enum class Kind { plainText, rows, none };
    Kind kind = Kind::none;
    // plainText: the text (maybe empty: the box stays empty).
    QString text;
    // rows: the first two benefits, and the "+<n> 项，…" line when more.
    std::vector<PlanFeature> rows;
    QString more;
};
// The texts of a preview are cut to kPreviewCharacters (ending with an
// ellipsis), a plain-text preview read from the first
// kPreviewSourceCharacters of the content: the box shows three lines.
[[nodiscard]] Preview preview(const std::optional<std::vector<PlanFeature>>& features, bool showPlainText,
                              const QString& content);
inline constexpr qsizetype kPreviewCharacters = 400;
inline constexpr qsizetype kPreviewSourceCharacters = 64 * 1024;
// `text` cut to kPreviewCharacters.
[[nodiscard]] QString cutForPreview(const QString& text);
[[nodiscard]] Preview previewOf(const ApiJson& plan);

inline constexpr const char* kNoDescription = "暂无套餐说明";

}  // namespace plancontent
}  // namespace tessarin
