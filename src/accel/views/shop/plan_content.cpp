/*
 * Turns a plan's "content" field into what the shop shows of it: a list of benefits, plain text,
 * or a line saying there is none. contentText fetches the string, contentType sorts it into JSON,
 * HTML or text, and featuresOf parses it by that kind, HTML giving no features. preview then
 * chooses between rows, flattened text and the empty line, and previewOf runs the whole path for
 * one plan. No state is kept between calls apart from the compiled patterns.
 */
#include "accel/views/shop/plan_content.h"

#include "accel/api/panel_endpoints.h"

#include <QRegularExpression>

#include <algorithm>

namespace tessarin::plancontent {
namespace {

// A string as written; anything else in its JSON form (null as "null").
QString planTextForm(const ApiJson& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// Thrown and caught within parseJsonFeatures, to leave its loop at an object that has no member to
// read.
struct PlanEmptyObject {};

}  // namespace

const char* kindName(ContentKind kind) {
    switch (kind) {
    case ContentKind::json: return "json";
    case ContentKind::html: return "html";
    case ContentKind::text: return "text";
    }
    return "text";
}

// A plan that is no object, or whose content is missing or null, gives an empty string. Content
// sent as a real array comes back as its JSON text, so contentType still sees it as JSON.
QString contentText(const ApiJson& plan) {
    if (!plan.is_object()) return {};
    const auto it = plan.find("content");
    if (it == plan.end() || it->is_null()) return {};
    return planTextForm(*it);
}

ContentKind contentType(const QString& content) {
    if (content.isEmpty()) return ContentKind::text;
    // Read in place: content may be megabytes, and a copy per question adds up.
    const QStringView trimmed = QStringView(content).trimmed();
    // Only text opening with a bracket is tried as JSON, so a JSON object counts as text. The last
    // argument makes a failed parse return a discarded value instead of throwing: "[New] 100 GB"
    // fails and goes on to the checks below.
    if (trimmed.startsWith(u'[') && !ApiJson::parse(trimmed.toUtf8().toStdString(), nullptr, false).is_discarded())
        return ContentKind::json;
    // A quick search that spares most plain text the pattern. A lone "<", as in "a < b", passes it
    // but matches no tag, so it is still text.
    if (!trimmed.contains(u'<')) return ContentKind::text;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return tag.match(content).hasMatch() ? ContentKind::html : ContentKind::text;
}

// "A; B;;" followed by a new line and "C" gives A, B and C: empty pieces are dropped, and trimming
// also removes the carriage return of a Windows line end.
QStringList parseTextFeatures(const QString& content) {
    static const QRegularExpression separators(QStringLiteral("[;\\n]"));
    QStringList out;
    for (const QString& piece : content.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out.push_back(trimmed);
    }
    return out;
}

// Takes objects and bare values side by side: [{"feature":"X","support":false},"Y"] gives X as
// lacking and Y as included. Anything that is not a JSON array gives an empty list.
std::vector<PlanFeature> parseJsonFeatures(const QString& content) {
    const ApiJson list = ApiJson::parse(content.trimmed().toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return {};
    std::vector<PlanFeature> out;
    try {
        for (const ApiJson& item : list) {
            if (item.is_object()) {
                const auto feature = item.find("feature");
                QString text;
                if (feature != item.end() && !feature->is_null()) {
                    text = planTextForm(*feature);
                } else {
                    // Its first value, in the order written; none to take fails the whole list.
                    if (item.empty()) throw PlanEmptyObject{};
                    const ApiJson& first = item.begin().value();
                    if (!first.is_null()) text = planTextForm(first);
                }
                const auto support = item.find("support");
                // Only a real false marks a benefit as lacking; a missing, null, numeric or string
                // "support" counts as included.
                const bool supported = support == item.end() || !support->is_boolean() || support->get<bool>();
                if (!text.isEmpty()) {
                    out.push_back({text, supported});
                    continue;
                }
            }
            const QString text = planTextForm(item);
            if (!text.isEmpty()) out.push_back({text, true});
        }
    } catch (const PlanEmptyObject&) {
        // The rows gathered so far are dropped as well.
        return {};
    }
    return out;
}

namespace {

// An empty list is never returned: no content, HTML and content without usable items all give
// nullopt, so callers need only test whether there is a value.
std::optional<std::vector<PlanFeature>> featuresOf(const QString& content) {
    if (content.isEmpty()) return std::nullopt;
    std::vector<PlanFeature> features;
    switch (contentType(content)) {
    case ContentKind::json: features = parseJsonFeatures(content); break;
    case ContentKind::text:
        for (const QString& text : parseTextFeatures(content)) features.push_back({text, true});
        break;
    case ContentKind::html: break;
    }
    if (features.empty()) return std::nullopt;
    return features;
}

}  // namespace

std::optional<std::vector<PlanFeature>> cardFeatures(const ApiJson& plan) { return featuresOf(contentText(plan)); }

// Tags become blanks, not nothing, so the words of "<li>A</li><li>B</li>" stay apart as "A B". The
// blanks are folded last, after "&nbsp;" is replaced, and that takes in line breaks too, so the
// result is one line.
QString plainTextFromHtml(const QString& content) {
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression paragraphEnd(QStringLiteral("</p>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = content;
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(paragraphEnd, QStringLiteral("\n"));
    text.replace(tag, QStringLiteral(" "));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

QString formatTraffic(const ApiJson& value) {
    // Out of range or of another kind reads as no value at all.
    const std::int64_t amount = panelread::boundedInt(value, 0, panelread::kMaxTrafficGb).value_or(0);
    return QString::number(amount) + QStringLiteral(" GB");
}

QString cutForPreview(const QString& text) {
    if (text.size() <= kPreviewCharacters) return text;
    qsizetype end = kPreviewCharacters;
    // A character outside the basic plane takes two units. If the cut would fall between them, the
    // first is dropped too, since half a pair cannot be drawn.
    if (text[end - 1].isHighSurrogate()) --end;
    return text.left(end) + QChar(u'\u2026');
}

// showPlainText wins over any features passed along with it.
Preview preview(const std::optional<std::vector<PlanFeature>>& features, bool showPlainText, const QString& content) {
    Preview out;
    if (showPlainText) {
        out.kind = Preview::Kind::plainText;
        // The box shows a few lines: the start of the text is read, not the whole.
        out.text = cutForPreview(plainTextFromHtml(content.left(kPreviewSourceCharacters)));
    } else if (features && !features->empty()) {
        out.kind = Preview::Kind::rows;
        // At most two rows are kept and the rest only counted: 5 features give two rows and "+3".
        out.rows.assign(features->begin(), features->begin() + std::min<std::size_t>(2, features->size()));
        for (PlanFeature& row : out.rows) row.feature = cutForPreview(row.feature);
        if (features->size() > 2)
            out.more = QStringLiteral("+%1 项，点下方查看完整权益").arg(features->size() - 2);
    } else {
        out.kind = Preview::Kind::none;
        out.text = QString::fromUtf8(kNoDescription);
    }
    return out;
}

// Reads the content once and uses it for both forms. Content that yields no features, such as
// HTML, is shown as plain text; the no-description line is left for a plan with no content.
Preview previewOf(const ApiJson& plan) {
    const QString content = contentText(plan);
    const auto features = featuresOf(content);
    return preview(features, !features && !content.isEmpty(), content);
}

}  // namespace tessarin::plancontent
