/*
 * Builds a page that lists entries in sections and checks the current one, plus factories that
 * fill it with rule kinds, targets, rule sets or sub-rules. Each factory turns its data into
 * sections whose entries carry a QVariant value, and hands over the current value in the same form
 * so that the two can be compared. The constructor builds the rows once; pressing one pops the
 * page from its navigator with that entry's value. Without entries, a status text takes the place
 * of the list.
 */
#include "views/profiles/overwrite/custom_rule_picker.h"

#include "l10n/l10n.h"
#include "pages/sheet.h"
#include "views/profiles/overwrite/custom_rule_sheet.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/glyph.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessarin {
namespace {

struct CustomRulePickerStyle : CustomRuleSheetStyle {
    // With a window 800 high, a bottom sheet gives the picker 560.
    static constexpr double pickerShare = 0.7;
};

}  // namespace

CustomRulePickerView::CustomRulePickerView(QString title, std::vector<Section> sections, QVariant current,
                                           QString emptyText, QWidget* parent)
    : QWidget(parent) {
    const Theme& theme = currentTheme();
    auto* body = new SheetColumn;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(CustomRulePickerStyle::inset, 0, CustomRulePickerStyle::inset,
                               CustomRulePickerStyle::bottom);
    bool any = false;
    // One entry in any section is enough for the list; titled sections that are all empty still
    // lead to the status text.
    for (const Section& section : sections) any = any || !section.entries.empty();
    QWidget* content = body;
    if (!any) {
        empty_ = emptyText;
        content = new NullStatus(emptyText, dataEmptyIllustration());
    } else {
        for (const Section& section : sections) {
            // The header depends on the title alone, so a titled section without entries still
            // shows its header as long as another section has some.
            if (!section.title.isEmpty()) {
                column->addWidget(new InfoHeader(Info{section.title, {}}, {}, QMarginsF(0, 0, 0, 0)));
                headers_ << section.title;
            }
            const int count = int(section.entries.size());
            for (int i = 0; i < count; ++i) {
                const Entry& entry = section.entries[std::size_t(i)];
                // An invalid QVariant stands for no choice and checks nothing. Were several
                // entries to hold the current value, each would be checked and current_ would keep
                // the last.
                const bool selected = current.isValid() && entry.value == current;
                // The row is not stored yet, so the size is its index counted across sections:
                // after a first section of two, the next section's first entry is 2.
                if (selected) current_ = int(rows_.size());
                TextStyle titleStyle = theme.text.bodyLarge;
                auto* titleText = new TooltipText(entry.title, titleStyle);
                TooltipText* subtitle = nullptr;
                if (!entry.subtitle.isEmpty()) {
                    TextStyle sub = theme.text.bodyMedium;
                    sub.color = theme.colors.onSurfaceVariant;
                    subtitle = new TooltipText(entry.subtitle, sub, 2);
                }
                DecorationListItemOptions options;
                options.subtitle = subtitle;
                options.selected = selected;
                if (selected) options.trailing = new GlyphView(IconNames::check, 24, theme.colors.primary);
                QPointer<CustomRulePickerView> self(this);
                // The value is copied because the sections are gone once the constructor returns.
                // The guarded pointer turns a press after the view's end into nothing.
                options.onPressed = [self, value = entry.value] {
                    if (!self) return;
                    if (auto* navigator = Navigator::of(self)) navigator->pop(value);
                };
                auto* row = new DecorationListItem(titleText, std::move(options));
                // Positions count within the section, not the page: three entries give start,
                // middle, end. The single entry is tested first, or it would count as a start
                // only.
                ItemPositionProvider::place(row, count == 1 ? ItemPosition::startAndEnd
                                                 : i == 0   ? ItemPosition::start
                                                 : i == count - 1 ? ItemPosition::end
                                                                  : ItemPosition::middle);
                column->addWidget(row);
                rows_.push_back(row);
                titles_.push_back(entry.title);
            }
        }
        column->addStretch(1);
    }
    QWidget* shown = content;
    if (any) {
        QScrollArea* area = customRuleScrollArea();
        // The scroll area takes ownership of the body here.
        area->setWidget(body);
        shown = area;
    } else {
        // The body was never given a parent, so nothing else would delete it; its layout goes with
        // it.
        delete body;
    }
    AdaptiveSheetScaffold::Options options;
    options.title = std::move(title);
    options.floatingHeader = true;
    auto* scaffold = new AdaptiveSheetScaffold(shown, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    // The top inset is known once the page stands in its sheet.
    if (!any) return;
    // Queued, so it runs after the constructor, when the caller has had the chance to place the
    // page. With the view as context, the call is dropped if the view goes first.
    QMetaObject::invokeMethod(
        this,
        [this, body = QPointer<QWidget>(body)] {
            if (body && body->layout())
                body->layout()->setContentsMargins(CustomRulePickerStyle::inset, sheetTopPadding(this),
                                                   CustomRulePickerStyle::inset, CustomRulePickerStyle::bottom);
        },
        Qt::QueuedConnection);
}

QString CustomRulePickerView::entryTitle(int index) const {
    // The index is not checked: it must lie from 0 to entryCount() - 1. Titles and rows are added
    // together, so one index fits both.
    return titles_[std::size_t(index)];
}

QString CustomRulePickerView::emptyText() const {
    return empty_;
}

QSize CustomRulePickerView::sizeHint() const {
    // A bottom sheet gives it 70 % of the window; elsewhere the whole sheet.
    QSize size = QWidget::sizeHint();
    const auto sheet = SheetProvider::of(this);
    // Outside a bottom sheet, or in no sheet at all, the layout's own hint stands.
    if (sheet && sheet->type == SheetType::bottomSheet)
        size.setHeight(customRuleSheetHeight(this, CustomRulePickerStyle::pickerShare));
    return size;
}

CustomRulePickerView* makeRuleKindPicker(RuleAction current) {
    const auto& l = currentAppLocalizations();
    CustomRulePickerView::Section section;
    // Values are stored as int, as is the current kind below, so they compare equal; whoever
    // receives the popped value gets an int too.
    for (RuleAction action : allValues<RuleAction>())
        section.entries.push_back({customRuleKindName(action), l.getDesc(action), QVariant(int(action))});
    return new CustomRulePickerView(l.ruleName(), {std::move(section)}, QVariant(int(current)), {});
}

CustomRulePickerView* makeRuleTargetPicker(const std::optional<std::string>& current,
                                           const std::vector<ProxyGroup>& groups, const std::vector<Proxy>& proxies) {
    const auto& l = currentAppLocalizations();
    // The order is fixed: built-in targets, then groups, then proxies. The first section always
    // has two entries, so this picker never shows the empty state and needs no text for it.
    std::vector<CustomRulePickerView::Section> sections(3);
    sections[0].title = l.basicStrategy();
    for (const char* name : {"DIRECT", "REJECT"})
        sections[0].entries.push_back({QString::fromLatin1(name), {}, QString::fromLatin1(name)});
    sections[1].title = l.ruleTarget();
    for (const ProxyGroup& group : groups) {
        const QString name = QString::fromStdString(group.name);
        // A string_view need not end in a null, so its size is passed along.
        const std::string_view type = enumName(group.type);
        sections[1].entries.push_back({name, QString::fromUtf8(type.data(), qsizetype(type.size())), name});
    }
    sections[2].title = l.proxies();
    for (const Proxy& proxy : proxies) {
        const QString name = QString::fromStdString(proxy.name);
        sections[2].entries.push_back({name, QString::fromStdString(proxy.type), name});
    }
    // An unset target becomes an invalid QVariant, which checks no row, rather than an empty
    // string, which is a valid value.
    return new CustomRulePickerView(l.splitStrategy(), std::move(sections),
                                    current ? QVariant(customRuleText(current)) : QVariant(), {});
}

namespace {
// Shared by the two pickers that choose from plain names. The single section has no title and
// therefore no header, and the name serves as both title and value.
CustomRulePickerView* ruleNamePicker(const QString& title, const std::optional<std::string>& current,
                                 const std::vector<std::string>& names, const QString& empty) {
    CustomRulePickerView::Section section;
    for (const std::string& name : names) {
        const QString text = QString::fromStdString(name);
        section.entries.push_back({text, {}, text});
    }
    return new CustomRulePickerView(title, {std::move(section)}, current ? QVariant(customRuleText(current)) : QVariant(), empty);
}
}  // namespace

CustomRulePickerView* makeRuleSetPicker(const std::optional<std::string>& current,
                                        const std::vector<std::string>& names) {
    const auto& l = currentAppLocalizations();
    return ruleNamePicker(l.ruleSet(), current, names, l.nullTip(l.ruleSet()));
}

CustomRulePickerView* makeSubRulePicker(const std::optional<std::string>& current,
                                        const std::vector<std::string>& names) {
    const auto& l = currentAppLocalizations();
    return ruleNamePicker(l.subRule(), current, names, l.subRuleEmpty());
}

}  // namespace tessarin
