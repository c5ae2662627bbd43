#include "accel/views/kit/safe_rich_text.h"

#include "accel/config/app_config.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/remote_image.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tessarin {

// The browser's document: every resource comes from the browser's answer,
// never from a file, the working folder or a data: address.
class SafeTextDocument final : public QTextDocument {
public:
    explicit SafeTextDocument(SafeRichText* owner) : QTextDocument(owner), owner_(owner) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override { return owner_->answerResource(type, name); }

private:
    SafeRichText* owner_;
};

namespace {

const QSet<QString>& richAllowedTags() {
    static const QSet<QString> tags{"p",  "br", "b",    "strong", "i",   "em",    "u",     "s",     "del",
                                    "a",  "ul", "ol",   "li",     "h1",  "h2",    "h3",    "h4",    "h5",
                                    "h6", "hr", "code", "pre",    "img", "span",  "div",   "table", "thead",
                                    "tbody", "tr", "td", "th", "blockquote", "sub", "sup", "small"};
    return tags;
}

// Dropped together with everything inside them.
const QSet<QString>& richDroppedWhole() {
    static const QSet<QString> tags{"script", "style",    "iframe", "object", "embed", "noscript",
                                    "template", "title", "head",   "svg",    "math",  "textarea"};
    return tags;
}

bool richIsVoid(const QString& tag) { return tag == "br" || tag == "hr" || tag == "img"; }

bool richNameChar(QChar c) { return !c.isSpace() && c != '>' && c != '/' && c != '=' && c != '<'; }

struct RichTag {
    QString name;
    bool closing = false;
    std::vector<std::pair<QString, QString>> attributes;
};

// Reads the tag starting at `i` (on "<"); returns the index after it, or -1
// when the text ends inside it.
qsizetype readRichTag(const QString& html, qsizetype i, RichTag& tag) {
    const qsizetype n = html.size();
    ++i;
    if (i < n && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && richNameChar(html[i])) ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    while (i < n) {
        while (i < n && (html[i].isSpace() || html[i] == '/')) ++i;
        if (i >= n) return -1;
        if (html[i] == '>') return i + 1;
        const qsizetype attrStart = i;
        while (i < n && richNameChar(html[i])) ++i;
        if (i == attrStart) {
            ++i;  // a stray character; skip it
            continue;
        }
        QString attr = html.mid(attrStart, i - attrStart).toLower();
        while (i < n && html[i].isSpace()) ++i;
        QString value;
        if (i < n && html[i] == '=') {
            ++i;
            while (i < n && html[i].isSpace()) ++i;
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                const QChar quote = html[i++];
                const qsizetype valueStart = i;
                while (i < n && html[i] != quote) ++i;
                if (i >= n) return -1;
                value = html.mid(valueStart, i - valueStart);
                ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !html[i].isSpace() && html[i] != '>') ++i;
                value = html.mid(valueStart, i - valueStart);
            }
        }
        tag.attributes.emplace_back(std::move(attr), std::move(value));
    }
    return -1;
}

// Only the few entities a URL needs decoded; the rest is left alone.
QString richAttributeText(QString value) {
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    value.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return value.trimmed();
}

// The attributes a kept tag keeps, spans clamped to `maxSpan` (0: none kept).
QString writeRichTag(const RichTag& tag, int maxColSpan = 0, int maxRowSpan = 0) {
    QString out = "<" + tag.name;
    for (const auto& [name, raw] : tag.attributes) {
        const QString value = richAttributeText(raw);
        bool keep = false;
        QString shown = value;
        if (tag.name == "a" && name == "href") {
            keep = true;
            // Inert either way; an address of another kind is not even kept.
            if (!isAllowedRemoteUrl(value.toStdString())) shown = QStringLiteral("#");
        } else if (tag.name == "img" && name == "src") {
            keep = isAllowedRemoteUrl(value.toStdString());
        } else if (tag.name == "img" && name == "alt") {
            keep = true;
        } else if (name == "colspan" || name == "rowspan") {
            bool number = false;
            const int span = value.toInt(&number);
            const int most = name == "colspan" ? maxColSpan : maxRowSpan;
            keep = number && span > 1 && most > 1;
            if (keep) shown = QString::number(std::min(span, most));
        }
        if (keep) out += " " + name + "=\"" + shown.toHtmlEscaped() + "\"";
    }
    // A picture without an allowed source is no picture at all.
    if (tag.name == "img" && !out.contains(QStringLiteral(" src="))) return QString();
    return out + ">";
}

bool richIsHeading(const QString& tag) { return tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6'; }

// Starts a block: an open paragraph ends before it.
bool richIsBlock(const QString& tag) {
    static const QSet<QString> blocks{"p", "div", "ul", "ol", "table", "pre", "blockquote", "hr"};
    return blocks.contains(tag) || richIsHeading(tag);
}

bool richIsCell(const QString& tag) { return tag == "td" || tag == "th"; }

// Writes the allowed tags with their nesting bounded: an element opened
// deeper than the limits is left out while its text stays, so what the
// document lays out never nests deeper, spans wider or holds more pictures
// than PanelHtmlLimits allows, however the panel's markup is shaped. Ends
// the HTML leaves implied (a list item, a cell, a row, a paragraph before a
// block) are written out, and every element kept is closed.
class BoundedHtmlWriter {
public:
    explicit BoundedHtmlWriter(QString& out) : out_(out) {}

    void open(const RichTag& tag) {
        const QString& name = tag.name;
        if (name == "img") {
            if (images_ >= PanelHtmlLimits::maxPictures) return;
            const QString written = writeRichTag(tag);
            if (!written.isEmpty()) ++images_;
            out_ += written;
            return;
        }
        if (richIsVoid(name)) {
            out_ += writeRichTag(tag);
            return;
        }
        Cell cell = richIsCell(name) ? cellOf(tag) : Cell{};
        // A cell past the last column stays in the cell before it.
        if (!(richIsCell(name) && cell.beyond)) closeImplied(name);
        const bool keep = keeps(name, cell);
        if (!keep) {
            stack_.push_back({name, false});
            // What a dropped element separated stays apart.
            if (richIsCell(name)) out_ += ' ';
            else if (richIsBlock(name) || name == "li" || name == "tr") out_ += QStringLiteral("<br>");
            return;
        }
        push(name);
        if (name == "table") tables_.push_back({});
        if (name == "tr" && !tables_.empty()) tables_.back().startRow();
        if (richIsCell(name) && !tables_.empty()) {
            tables_.back().take(cell.colSpan, cell.rowSpan);
            out_ += writeRichTag(tag, cell.colSpan, cell.rowSpan);
            return;
        }
        out_ += writeRichTag(tag);
    }

    void close(const QString& name) {
        if (richIsVoid(name)) return;
        const std::ptrdiff_t at = find(name, name == "table" ? QSet<QString>{} : QSet<QString>{"table"});
        if (at < 0) return;  // closes nothing open
        // The cell that filled its row stays open for the text of the cells past it.
        if (richIsCell(name) && stack_[std::size_t(at)].kept && !tables_.empty() && tables_.back().full()) return;
        popTo(std::size_t(at));
    }

    // Text: in a row outside any cell it gets a cell of its own, as the
    // document would give it, while the row has room.
    void text(const QString& piece, bool space) {
        if (!space && !kept_.empty() && kept_.back() == QLatin1String("tr") && !tables_.empty()) {
            if (tables_.back().full()) return;
            push(QStringLiteral("td"));
            tables_.back().take(1, 1);
            out_ += QStringLiteral("<td>");
        }
        out_ += piece;
    }

    void finish() { popTo(0); }

private:
    struct Open {
        QString name;
        bool kept = false;
    };
    struct Table {
        int columns = 0;  // taken in the row being written, spans from above included
        // Spans from rows above: rows left (this one included) and width.
        std::vector<std::pair<int, int>> spans;
        int spanned = 0;

        void startRow() {
            columns = 0;
            spanned = 0;
            for (auto it = spans.begin(); it != spans.end();) {
                if (--it->first <= 0) {
                    it = spans.erase(it);
                    continue;
                }
                columns += it->second;
                ++it;
            }
            spanned = columns;
        }
        void take(int colSpan, int rowSpan) {
            columns += colSpan;
            if (rowSpan > 1) {
                spans.emplace_back(rowSpan, colSpan);
                spanned += colSpan;
            }
        }
        [[nodiscard]] bool full() const { return columns >= PanelHtmlLimits::maxColumns; }
    };
    struct Cell {
        int colSpan = 1;
        int rowSpan = 1;
        bool beyond = false;  // past the last column of its row
    };

    // How far an element is searched for among those open.
    static constexpr std::size_t kReach = 64;

    void push(const QString& name) {
        stack_.push_back({name, true});
        kept_.push_back(name);
    }

    // The index of the nearest open `name`, not looking past `bounds`; -1 when none.
    [[nodiscard]] std::ptrdiff_t find(const QString& name, const QSet<QString>& bounds) const {
        const std::size_t last = stack_.size() > kReach ? stack_.size() - kReach : 0;
        for (std::size_t i = stack_.size(); i-- > last;) {
            if (stack_[i].name == name) return std::ptrdiff_t(i);
            if (bounds.contains(stack_[i].name)) return -1;
        }
        return -1;
    }
    [[nodiscard]] bool findAny(const QSet<QString>& names, const QSet<QString>& bounds, std::size_t& at) const {
        const std::size_t last = stack_.size() > kReach ? stack_.size() - kReach : 0;
        for (std::size_t i = stack_.size(); i-- > last;) {
            if (names.contains(stack_[i].name)) {
                at = i;
                return true;
            }
            if (bounds.contains(stack_[i].name)) return false;
        }
        return false;
    }

    // Closes what an opening `name` ends in HTML.
    void closeImplied(const QString& name) {
        std::size_t at = 0;
        if (name == "li") {
            if (findAny({"li"}, {"ul", "ol", "table"}, at)) popTo(at);
        } else if (richIsCell(name)) {
            if (findAny({"td", "th"}, {"tr", "table"}, at)) popTo(at);
        } else if (name == "tr") {
            if (findAny({"tr"}, {"table", "thead", "tbody"}, at)) popTo(at);
        } else if (name == "thead" || name == "tbody") {
            if (findAny({"thead", "tbody"}, {"table"}, at)) popTo(at);
        }
        if (richIsBlock(name) && findAny({"p"}, {"div", "li", "td", "th", "blockquote", "table", "ul", "ol"}, at))
            popTo(at);
    }

    // Whether the nearest open table (and row, for a cell) is kept.
    [[nodiscard]] bool inKeptTable(bool needRow) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const Open& o = stack_[i];
            if (needRow && o.name == "tr") return o.kept;
            if (o.name == "table") return !needRow && o.kept;
        }
        return false;
    }

    [[nodiscard]] Cell cellOf(const RichTag& tag) const {
        Cell cell;
        for (const auto& [attr, raw] : tag.attributes) {
            bool number = false;
            const int span = richAttributeText(raw).toInt(&number);
            if (!number || span < 1) continue;
            if (attr == "colspan") cell.colSpan = std::min(span, PanelHtmlLimits::maxColumnSpan);
            if (attr == "rowspan") cell.rowSpan = std::min(span, PanelHtmlLimits::maxRowSpan);
        }
        if (tables_.empty()) return cell;
        const Table& table = tables_.back();
        if (table.full()) {
            cell.beyond = true;
            return cell;
        }
        cell.colSpan = std::min(cell.colSpan, PanelHtmlLimits::maxColumns - table.columns);
        // Spans from above always leave a row room for a cell of its own.
        if (table.spanned + cell.colSpan >= PanelHtmlLimits::maxColumns) cell.rowSpan = 1;
        return cell;
    }

    [[nodiscard]] bool keeps(const QString& name, const Cell& cell) const {
        if (int(kept_.size()) >= PanelHtmlLimits::maxDepth) return false;
        if (name == "table") return int(tables_.size()) < PanelHtmlLimits::maxTableDepth;
        if (name == "tr" || name == "thead" || name == "tbody") return inKeptTable(false);
        if (richIsCell(name)) return !cell.beyond && inKeptTable(true);
        return true;
    }

    // Closes the open elements from the top down to (and with) index `at`.
    void popTo(std::size_t at) {
        while (stack_.size() > at) {
            const Open top = std::move(stack_.back());
            stack_.pop_back();
            if (!top.kept) continue;
            kept_.pop_back();
            if (top.name == "table" && !tables_.empty()) tables_.pop_back();
            out_ += "</" + top.name + ">";
        }
    }

    QString& out_;
    std::vector<Open> stack_;
    // The names of the kept elements among them, in order.
    std::vector<QString> kept_;
    std::vector<Table> tables_;
    int images_ = 0;
};

}  // namespace

QString SafeRichText::sanitizeHtml(const QString& html) {
    QString out;
    out.reserve(html.size());
    BoundedHtmlWriter writer(out);
    const qsizetype n = html.size();
    qsizetype i = 0;
    QString dropping;  // inside a dropped element: its name
    while (i < n) {
        const QChar c = html[i];
        if (c != '<') {
            if (dropping.isEmpty()) writer.text(c == '>' ? QStringLiteral("&gt;") : QString(c), c.isSpace());
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
            const qsizetype end = html.indexOf('>', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (i + 1 >= n || !(html[i + 1].isLetter() || html[i + 1] == '/')) {
            if (dropping.isEmpty()) writer.text(QStringLiteral("&lt;"), false);
            ++i;
            continue;
        }
        RichTag tag;
        const qsizetype next = readRichTag(html, i, tag);
        if (next < 0) break;  // the text ends inside a tag: the rest is dropped
        i = next;
        if (!dropping.isEmpty()) {
            if (tag.closing && tag.name == dropping) dropping.clear();
            continue;
        }
        if (!tag.closing && richDroppedWhole().contains(tag.name)) {
            dropping = tag.name;
            continue;
        }
        if (!richAllowedTags().contains(tag.name)) continue;
        if (tag.closing) writer.close(tag.name);
        else writer.open(tag);
    }
    writer.finish();
    return out;
}

QString cutPanelText(std::string_view utf8, qsizetype limit) {
    SafeRichText::Bounded shown = SafeRichText::bounded(utf8, limit);
    if (shown.cut) shown.text += QChar(kCutMark);
    return shown.text;
}

QString cutPanelText(const QString& text, qsizetype limit) {
    SafeRichText::Bounded shown = SafeRichText::bounded(text, limit);
    if (shown.cut) shown.text += QChar(kCutMark);
    return shown.text;
}

QString plainPanelText(std::string_view utf8, qsizetype limit) {
    // Markup takes room: more is read than is shown, never all of it.
    const SafeRichText::Bounded read = SafeRichText::bounded(utf8, limit * 4 + 64);
    QString text = read.text;
    if (read.cut) {
        // A tag the cut halved is no text.
        const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
        if (open >= 0 && text.indexOf(QLatin1Char('>'), open) < 0) text.truncate(open);
    }
    if (text.contains(QLatin1Char('<'))) {
        const QString safe = SafeRichText::sanitizeHtml(text);
        text.clear();
        static const QSet<QString> inline_{"b",  "strong", "i",    "em",  "u",   "s",    "del",
                                           "a",  "span",   "code", "sub", "sup", "small"};
        for (qsizetype i = 0; i < safe.size();) {
            if (safe[i] != '<') {
                text += safe[i++];
                continue;
            }
            // Written by the sanitiser: every "<" opens a tag that ends.
            const qsizetype end = safe.indexOf('>', i);
            const QString tag = safe.mid(i + 1, end - i - 1);
            const QString name = tag.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('/'));
            // Blocks, cells and breaks part words; bold or a link does not.
            if (!inline_.contains(name)) text += ' ';
            i = end + 1;
        }
        static const std::pair<QLatin1String, QChar> entities[] = {
            {QLatin1String("&lt;"), '<'},  {QLatin1String("&gt;"), '>'},   {QLatin1String("&quot;"), '"'},
            {QLatin1String("&#39;"), '\''}, {QLatin1String("&nbsp;"), ' '}, {QLatin1String("&amp;"), '&'}};
        for (const auto& [entity, c] : entities) text.replace(entity, QString(c));
    }
    const SafeRichText::Bounded shown = SafeRichText::bounded(text.simplified(), limit);
    // Markup alone as far as it was read says nothing, cut or not.
    if (shown.text.isEmpty()) return {};
    return shown.cut || read.cut ? shown.text + QChar(kCutMark) : shown.text;
}

SafeRichText::SafeRichText(ImageCache* images, QWidget* parent) : QTextBrowser(parent), images_(images) {
    // A run without a space still wraps, at the box's edge.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The wrap width is set here, not by each resize: a layout that tries a
    // few widths in one turn would otherwise lay the whole text out each time.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    turn_.setSingleShot(true);
    turn_.setInterval(0);
    connect(&turn_, &QTimer::timeout, this, [this] {
        if (std::exchange(settleDeferred_, false)) settle();
    });
    adopt(freshDocument());
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Selectable, but no link reacts to the mouse or the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    applyPalette();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &SafeRichText::applyPalette);
}

QTextDocument* SafeRichText::freshDocument() {
    auto* doc = new SafeTextDocument(this);
    doc->setDocumentMargin(0);
    const QColor link = QColor::fromRgba(SafeRichTextStyle::linkColor);
    doc->setDefaultStyleSheet(
        QStringLiteral("body { margin: 0; } a { color: %1; text-decoration: underline; }").arg(link.name()));
    doc->setDefaultFont(authFont(SafeRichTextStyle::pixelSize));
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    return doc;
}

void SafeRichText::adopt(QTextDocument* doc) {
    const QPointer<QTextDocument> old(document());
    // Still empty, so showing it lays nothing out; a null page size then
    // keeps its layout idle while the content goes in.
    setDocument(doc);
    doc->setPageSize(QSizeF(0, 0));
    // The earlier document of this browser goes with the swap.
    if (old && old != doc && old->parent() == this) old->deleteLater();
    measures_.clear();
    estimates_.clear();
    layoutRuns_ = 0;
    wrapWidth_ = -1;
}

void SafeRichText::contentSet() {
    const QTextDocument* doc = document();
    blockLengths_.clear();
    characters_ = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        blockLengths_.push_back(block.length());
        characters_ += block.length();
    }
    const QFontMetricsF metrics(doc->defaultFont());
    const QString sample = doc->begin().text().left(256);
    advance_ = sample.isEmpty() ? metrics.averageCharWidth() : metrics.horizontalAdvance(sample) / sample.size();
    advance_ = std::max(1.0, advance_);
    lineSpacing_ = metrics.lineSpacing() * look_.lineHeight;
    paragraphGap_ = look_.paragraphGap;
    relayout();
}

SafeRichText::Bounded SafeRichText::bounded(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return {text, false};
    qsizetype end = limit;
    if (end > 0 && text[end - 1].isHighSurrogate()) --end;
    return {text.left(end), true};
}

SafeRichText::Bounded SafeRichText::bounded(std::string_view utf8, qsizetype limit) {
    // A character is at most 4 bytes: more than that many bytes are never shown.
    const std::size_t bytes = std::size_t(limit) * 4 + 4;
    if (utf8.size() > bytes) {
        std::size_t end = bytes;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        Bounded out = bounded(QString::fromUtf8(utf8.data(), qsizetype(end)), limit);
        out.cut = true;
        return out;
    }
    return bounded(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), limit);
}

void SafeRichText::applyPalette() {
    QPalette p = palette();
    p.setColor(QPalette::Text, look_.color ? look_.color() : AppColors::textPrimary());
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Link, QColor::fromRgba(SafeRichTextStyle::linkColor));
    setPalette(p);
}

void SafeRichText::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::ThemeChange) applyPalette();
}

void SafeRichText::setLook(Look look) {
    look_ = std::move(look);
    applyPalette();
}

void SafeRichText::applyLook(QTextDocument* doc) {
    if (look_.lineHeight == 1.0 && look_.paragraphGap == 0) return;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        QTextBlockFormat format = block.blockFormat();
        if (look_.lineHeight != 1.0)
            format.setLineHeight(look_.lineHeight * 100.0, QTextBlockFormat::ProportionalHeight);
        if (look_.paragraphGap > 0) {
            format.setTopMargin(0);
            format.setBottomMargin(look_.paragraphGap);
        }
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

void SafeRichText::setHtmlContent(const QString& html) {
    const Bounded shown = bounded(html);
    QString safe = sanitizeHtml(shown.text);
    if (shown.cut) safe += QChar(kCutMark);
    QTextDocument* doc = freshDocument();
    adopt(doc);
    doc->setHtml(safe);
    applyLook(doc);
    cut_ = shown.cut;
    contentSet();
}

qsizetype SafeRichText::markdownEnd(const QString& markdown) {
    int marks = 0;
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        const QChar c = markdown[i];
        if (c == '\\') {
            ++i;  // an escaped character is plain
            continue;
        }
        // Emphasis, code, links, pictures, table cells, and what starts a
        // bare address the reader turns into a link.
        const bool mark = c == '`' || c == '*' || c == '_' || c == '~' || c == '[' || c == ']' || c == '|' ||
                          c == '!' || c == '<' || c == '@' ||
                          (c == ':' && markdown.mid(i + 1, 2) == QLatin1String("//")) ||
                          (c == '.' && i >= 3 &&
                           markdown.mid(i - 3, 3).compare(QLatin1String("www"), Qt::CaseInsensitive) == 0);
        if (mark && ++marks > PanelMarkdownLimits::marks) return i;
    }
    return markdown.size();
}

void SafeRichText::setMarkdownContent(const QString& markdown) {
    const Bounded shown = bounded(markdown);
    QTextDocument* doc = freshDocument();
    adopt(doc);
    const QString text = shown.cut ? shown.text + QChar(kCutMark) : shown.text;
    const qsizetype end = markdownEnd(text);
    doc->setMarkdown(text.left(end), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                         QTextDocument::MarkdownNoHTML);
    if (end < text.size()) {
        // The rest as it is, in one piece: read as Markdown, each of its
        // marks would cost as much as all the text before it.
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.setCharFormat(QTextCharFormat());
        cursor.insertText(text.mid(end));
    }
    cut_ = shown.cut;
    contentSet();
}

QVariant SafeRichText::loadResource(int type, const QUrl& name) { return answerResource(type, name); }

QVariant SafeRichText::answerResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) return {};
    const QString key = name.toString();
    if (auto it = loaded_.find(key); it != loaded_.end()) return it->second;
    if (images_ && !requested_.contains(key) && isAllowedRemoteUrl(key.toStdString())) {
        requested_.insert(key);
        loadRemoteImage(images_, key, this, [this, name, key](std::optional<QImage> image) {
            if (!image) return;
            // No wider than the text, so a large picture never overflows.
            const int limit = std::max(64, imageWidthLimit_ > 0 ? imageWidthLimit_ : width() > 0 ? width() : 400);
            QImage shown = image->width() > limit ? image->scaledToWidth(limit, Qt::SmoothTransformation) : *image;
            loaded_[key] = shown;
            document()->addResource(QTextDocument::ImageResource, name, shown);
            // A document already laid out lays itself out again at its width.
            document()->markContentsDirty(0, document()->characterCount());
            measures_.clear();
            if (wrapWidth_ > 0) {
                ++layoutRuns_;
                keepMeasure();
            }
            relayout();
            emit imageLoaded(name);
        });
    }
    // Until it arrives (or when it never will) a picture takes no space.
    QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    return none;
}

void SafeRichText::relayout() {
    updateGeometry();
    viewport()->update();
    scheduleSettle();
}

bool SafeRichText::showsAt(int width) const {
    // Wrapped wider than the box, the text could scroll sideways and hide
    // its first glyphs: what is shown is wrapped at exactly its width.
    return width == wrapWidth_ && measures_.count(wrapWidth_);
}

bool SafeRichText::isShort() const { return characters_ <= SafeRichTextStyle::exactLayoutCharacters; }

std::optional<SafeRichText::Measure> SafeRichText::known(int width) const {
    if (auto it = measures_.find(width); it != measures_.end()) return it->second;
    // Lines are filled greedily: a width between the widest line and the
    // width laid out breaks them at the same places.
    for (const auto& [laid, m] : measures_)
        if (m.idealWidth <= width && width <= laid) return m;
    return std::nullopt;
}

SafeRichText::Measure SafeRichText::estimate(int width) const {
    const double blocks = double(blockLengths_.size());
    double height = 0;
    const std::pair<const int, Measure>* nearest = nullptr;
    for (const auto& entry : measures_)
        if (!nearest || std::abs(entry.first - width) < std::abs(nearest->first - width)) nearest = &entry;
    if (nearest) {
        // Wrapped paragraphs grow as the width shrinks.
        height = std::max(nearest->second.height * double(nearest->first) / width, blocks * lineSpacing_);
    } else {
        for (const int length : blockLengths_)
            height += std::max(1.0, std::ceil(length * advance_ / width)) * lineSpacing_;
        height += blocks * paragraphGap_;
    }
    return {int(std::ceil(height)), width, true};
}

void SafeRichText::keepMeasure() {
    QTextDocument* doc = document();
    // A few widths are asked while a layout settles; no more are kept.
    if (measures_.size() >= 8) measures_.clear();
    measures_[wrapWidth_] = {int(std::ceil(doc->documentLayout()->documentSize().height())),
                             int(std::ceil(doc->idealWidth())), false};
}

void SafeRichText::layOutAt(int width) {
    if (width <= 0 || width == wrapWidth_) return;
    setLineWrapColumnOrWidth(width);
    wrapWidth_ = width;
    ++layoutRuns_;
    keepMeasure();
    turn_.start();
}

SafeRichText::Measure SafeRichText::measure(int width) const {
    if (width <= 0) return {};
    if (auto m = known(width)) return *m;
    // Left at this width: shown at the same one, nothing is laid out again.
    const_cast<SafeRichText*>(this)->layOutAt(width);
    if (auto m = known(width)) return *m;
    return {};
}

SafeRichText::Measure SafeRichText::quickMeasure(int width) const {
    if (width <= 0) return {};
    if (auto m = known(width)) return *m;
    if (isShort()) return measure(width);
    const Measure guess = estimate(width);
    if (estimates_.size() >= 16) estimates_.clear();
    estimates_[width] = guess.height;
    scheduleSettle();
    return guess;
}

void SafeRichText::scheduleSettle() const {
    if (settlePending_) return;
    settlePending_ = true;
    auto* self = const_cast<SafeRichText*>(this);
    QMetaObject::invokeMethod(self, [self] { self->settle(); }, Qt::QueuedConnection);
}

void SafeRichText::settle() {
    settlePending_ = false;
    if (!isVisible()) return;
    const int width = viewport()->width();
    if (width <= 0) return;
    if (!showsAt(width)) {
        // One layout an event-loop turn; the next one waits for the turn after.
        if (turn_.isActive()) {
            settleDeferred_ = true;
            return;
        }
        layOutAt(width);
    }
    bool changed = false;
    for (auto it = estimates_.begin(); it != estimates_.end();) {
        if (const auto m = known(it->first)) {
            changed = changed || m->height != it->second;
            it = estimates_.erase(it);
        } else {
            ++it;
        }
    }
    if (changed) {
        updateGeometry();
        emit measured();
    }
}

int SafeRichText::heightForWidth(int width) const { return quickMeasure(width).height; }

QSize SafeRichText::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

QSize SafeRichText::minimumSizeHint() const { return {0, 0}; }

void SafeRichText::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) scheduleSettle();
    updateGeometry();
}

void SafeRichText::showEvent(QShowEvent* event) {
    QTextBrowser::showEvent(event);
    scheduleSettle();
}

void SafeRichText::paintEvent(QPaintEvent* event) {
    // A paint before the settle lays out for the shown width, unless a
    // layout ran this turn already: then one frame shows the lines of that
    // other width, and the settle of the next turn lays them out again.
    const int width = viewport()->width();
    if (width > 0 && !showsAt(width)) {
        if (wrapWidth_ < 0 || !turn_.isActive()) layOutAt(width);
        scheduleSettle();
    }
    QTextBrowser::paintEvent(event);
}

}  // namespace tessarin
