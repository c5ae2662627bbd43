/*
 * Shows HTML or Markdown as selectable text whose links do not react. HTML is rebuilt tag by tag
 * in sanitizeHtml() from lists of permitted names before the document parses it, while Markdown is
 * parsed with HTML switched off. Resource requests of the document and of the browser meet in
 * answerResource(), which returns a placeholder and loads permitted pictures in the background. An
 * arriving picture is stored in loaded_, added to the document and followed by relayout(), since
 * the widget's height depends on its content and width.
 */
#include "accel/views/safe_rich_text.h"

#include "accel/config/app_config.h"
#include "accel/views/app_colors.h"
#include "widgets/theme.h"
#include "accel/views/auth_widgets.h"
#include "accel/views/remote_image.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace tessarin {

// The browser's document: every resource comes from the browser's answer,
// never from a file, the working folder or a data: address.
class SafeTextDocument final : public QTextDocument {
public:
    // The browser is both the Qt parent, which deletes this document, and the target of owner_, so
    // the pointer stays valid as long as requests can come.
    explicit SafeTextDocument(SafeRichText* owner) : QTextDocument(owner), owner_(owner) {}

protected:
    QVariant loadResource(int type, const QUrl& name) override { return owner_->answerResource(type, name); }

private:
    SafeRichText* owner_;
};

namespace {

// Names are compared in lower case, as readRichTag() delivers them. A tag in neither this set nor
// the dropped one loses its markup but keeps its text.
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

// These elements have no content, so writeRichTag() writes no closing tag for them.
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
        // Only "=" or "<" can stand here, since the other characters that end a name were handled
        // above. Without the step past it the loop would never advance.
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
            // Inside quotes a ">" belongs to the value and does not end the tag. A quote that is
            // never closed makes the whole tag unfinished, and the result is -1.
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                const QChar quote = html[i++];
                const qsizetype valueStart = i;
                while (i < n && html[i] != quote) ++i;
                if (i >= n) return -1;
                value = html.mid(valueStart, i - valueStart);
                ++i;
            } else {
                // Without quotes the value runs to a space or ">", so the slashes of an address
                // stay in it.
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
    // The decoded value is what gets checked, and writeRichTag() escapes it again on output. Thus
    // a=1&amp;b=2 is judged as a=1&b=2 and written back as a=1&amp;b=2, not escaped twice.
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    value.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return value.trimmed();
}

// Builds the tag anew instead of copying the source: an attribute appears only if a branch below
// sets keep, so style, class and event handlers such as onclick vanish without being listed.
QString writeRichTag(const RichTag& tag) {
    if (tag.closing) return richIsVoid(tag.name) ? QString() : "</" + tag.name + ">";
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
        } else if ((tag.name == "td" || tag.name == "th") && (name == "colspan" || name == "rowspan")) {
            bool number = false;
            const int span = value.toInt(&number);
            // Spans from 1 to 100 pass; "0", "101" and "2x" lose the attribute while the cell
            // itself stays.
            keep = number && span > 0 && span <= 100;
        }
        if (keep) out += " " + name + "=\"" + shown.toHtmlEscaped() + "\"";
    }
    // A picture without an allowed source is no picture at all.
    if (tag.name == "img" && !out.contains(QStringLiteral(" src="))) return QString();
    return out + ">";
}

}  // namespace

// One pass from left to right, with dropping as the only state besides the position. Each branch
// moves i forward or ends the loop, so broken markup cannot stall it.
QString SafeRichText::sanitizeHtml(const QString& html) {
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype i = 0;
    QString dropping;  // inside a dropped element: its name
    while (i < n) {
        const QChar c = html[i];
        if (c != '<') {
            // An "&" is copied unchanged, so entities in the source survive: &lt;b&gt; stays
            // visible text and does not become a tag.
            if (dropping.isEmpty()) out += c == '>' ? QStringLiteral("&gt;") : QString(c);
            ++i;
            continue;
        }
        // Must be tested before the general "<!" branch. That one ends at the first ">", so for
        // <!-- a>b --> it would let the rest of the comment through as text. An unclosed comment
        // drops everything after it.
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
        // A "<" with no letter or slash behind it is text: "a < b" comes out as "a &lt; b".
        if (i + 1 >= n || !(html[i + 1].isLetter() || html[i + 1] == '/')) {
            if (dropping.isEmpty()) out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        RichTag tag;
        const qsizetype next = readRichTag(html, i, tag);
        if (next < 0) break;  // the text ends inside a tag: the rest is dropped
        i = next;
        // While dropping, tags are still read but not written, until the closing tag of the same
        // name: <style>p{}</style>x leaves x.
        if (!dropping.isEmpty()) {
            if (tag.closing && tag.name == dropping) dropping.clear();
            continue;
        }
        // A stray closing tag such as </script> must not start dropping, or the text behind it
        // would be lost.
        if (!tag.closing && richDroppedWhole().contains(tag.name)) {
            dropping = tag.name;
            continue;
        }
        if (richAllowedTags().contains(tag.name)) out += writeRichTag(tag);
    }
    return out;
}

SafeRichText::SafeRichText(ImageCache* images, QWidget* parent) : QTextBrowser(parent), images_(images) {
    setDocument(new SafeTextDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Selectable, but no link reacts to the mouse or the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    // Without scroll bars the widget has to be given its full height, which sizeHint() computes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    const QColor link = QColor::fromRgba(SafeRichTextStyle::linkColor);
    // Qt applies a default style sheet only to HTML set afterwards, so it belongs here, ahead of
    // any content.
    document()->setDefaultStyleSheet(
        QStringLiteral("body { margin: 0; } a { color: %1; text-decoration: underline; }").arg(link.name()));
    document()->setDefaultFont(authFont(SafeRichTextStyle::pixelSize));
    applyPalette();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &SafeRichText::applyPalette);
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
    // setPalette() sends a PaletteChange event, not ThemeChange, so this does not call itself
    // again.
    if (event->type() == QEvent::ThemeChange) applyPalette();
}

// Only the colour takes effect at once. Line height and paragraph gap are written into the blocks
// by setHtmlContent(), so set the look before the content.
void SafeRichText::setLook(Look look) {
    look_ = std::move(look);
    applyPalette();
}

// Must run after the document is filled, since the format is stored per block and new content
// brings new blocks. Each block's own format is taken and changed, which keeps its alignment and
// indent. A lineHeight of 1.5 becomes 150 percent.
void SafeRichText::applyLook() {
    if (look_.lineHeight == 1.0 && look_.paragraphGap == 0) return;
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        QTextBlockFormat format = block.blockFormat();
        if (look_.lineHeight != 1.0)
            format.setLineHeight(look_.lineHeight * 100.0, QTextBlockFormat::ProportionalHeight);
        if (look_.paragraphGap > 0) {
            // With the top margin gone, the gap between two paragraphs comes from the bottom
            // margin alone.
            format.setTopMargin(0);
            format.setBottomMargin(look_.paragraphGap);
        }
        cursor.setBlockFormat(format);
    }
}

void SafeRichText::setHtmlContent(const QString& html) {
    document()->setHtml(sanitizeHtml(html));
    applyLook();
    relayout();
}

// With MarkdownNoHTML, tags in the source are not interpreted, so sanitizeHtml() is not needed on
// this path. Pictures still pass through answerResource().
void SafeRichText::setMarkdownContent(const QString& markdown) {
    document()->setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                          QTextDocument::MarkdownNoHTML);
    relayout();
}

QVariant SafeRichText::loadResource(int type, const QUrl& name) { return answerResource(type, name); }

QVariant SafeRichText::answerResource(int type, const QUrl& name) {
    // An invalid answer for style sheets and other types means nothing is loaded for them.
    if (type != QTextDocument::ImageResource) return {};
    const QString key = name.toString();
    if (auto it = loaded_.find(key); it != loaded_.end()) return it->second;
    // requested_ keeps repeated requests for one address from starting more downloads. A failed
    // address stays in the set, so it is not tried again by this widget.
    if (images_ && !requested_.contains(key) && isAllowedRemoteUrl(key.toStdString())) {
        requested_.insert(key);
        loadRemoteImage(images_, key, this, [this, name, key](std::optional<QImage> image) {
            if (!image) return;
            // No wider than the text, so a large picture never overflows.
            const int limit = std::max(64, width() > 0 ? width() : 400);
            // At a width of 300 a picture of 1200 by 600 is stored as 300 by 150; smaller ones
            // keep their size. Before the widget has a width, 400 is the limit, and 64 is the
            // least it can be.
            QImage shown = image->width() > limit ? image->scaledToWidth(limit, Qt::SmoothTransformation) : *image;
            loaded_[key] = shown;
            document()->addResource(QTextDocument::ImageResource, name, shown);
            // The text was laid out around the placeholder, so the whole document is marked for a
            // new layout with the real size.
            document()->markContentsDirty(0, document()->characterCount());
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
}

// Lays the document out at the asked width, measures it and puts the old width back, so a query
// leaves the shown text unchanged. Rounding up, 40.2 to 41, keeps the last line from being cut.
int SafeRichText::heightForWidth(int width) const {
    QTextDocument* doc = document();
    const qreal previous = doc->textWidth();
    doc->setTextWidth(width);
    const int height = int(std::ceil(doc->documentLayout()->documentSize().height()));
    doc->setTextWidth(previous);
    return height;
}

QSize SafeRichText::sizeHint() const {
    // Before the first layout there is no width to measure with, so 320 stands in.
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

// Zero lets a layout make the widget narrower than its content would ask for.
QSize SafeRichText::minimumSizeHint() const { return {0, 0}; }

void SafeRichText::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // A new width changes the line breaks and so the height in sizeHint(); the layout has to ask
    // again.
    updateGeometry();
}

}  // namespace tessarin
