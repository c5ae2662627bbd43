/*
 * Builds the page that edits one proxy group as a draft and stores it for a profile. The draft is
 * the sheet's proxyGroupProvider value: rows change it through update(), and a watch on it calls
 * refresh(), which redraws the switches and the row ends. Text fields are filled once, when the
 * page is built, and from then on only feed the draft. Saving reads the draft back, checks it and
 * puts it into the profile's proxyGroupsProvider, while delete, type and icon run as coroutines
 * that wait for the user's answer. The constructor has to create the rows before the first
 * refresh(), which looks their parts up in the maps.
 */
#include "views/profiles/overwrite/proxy_group_editor.h"

#include "common/async_flow.h"
#include "common/color/hct.h"
#include "common/error_sink.h"
#include "common/format.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "common/snowflake.h"
#include "l10n/l10n.h"
#include "pages/options_dialog.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "providers/global_state.h"
#include "views/profiles/overwrite/group_members_entry.h"
#include "views/profiles/overwrite/icon_editor.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/glyph.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/pop_scope.h"
#include "widgets/text.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

using Row = EditProxyGroupView::Row;

constexpr color::Argb kGreenAccent = 0xFF69F0AE;
constexpr int kControlGap = 16;
constexpr int kControlExtra = 24;
constexpr double kControlIcon = 16;
constexpr double kControlIconOpacity = 0.6;
constexpr double kGroupEditorSheetShare = 0.65;
constexpr QMargins kListPadding{16, 0, 16, 20};
constexpr int kSectionGap = 8;
constexpr double kCheckIcon = 20;
constexpr int kCheckInset = 6;
constexpr int kBadgeMinWidth = 32;
constexpr double kBadgeRadius = 14;
constexpr QMargins kBadgePadding{4, 3, 4, 3};

// The type dialog offers the types in this order.
const std::vector<GroupType> kTypes{GroupType::Selector, GroupType::URLTest, GroupType::Fallback,
                                    GroupType::LoadBalance, GroupType::Relay};

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The text height is rounded up before the extra is added, so a measured 23.2 gives 24 + 24 = 48.
// It follows the text scale, which keeps enlarged text from being cut in a fixed-height box.
int controlHeight() {
    Measure measure(currentTheme().text, TextScale::current());
    return static_cast<int>(std::ceil(measure.bodyLargeHeight())) + kControlExtra;
}

TextStyle bodyLarge(QColor color) {
    TextStyle style = currentTheme().text.bodyLarge;
    style.color = std::move(color);
    return style;
}

// Rounded up, as a widget's side is a whole number and rounding down could cut the glyph's edge.
int glyphSide(double size) { return static_cast<int>(std::ceil(NumExt::ap(size))); }

QColor mutedIconColor() {
    QColor c = currentTheme().colors.onSurface;
    c.setAlphaF(kControlIconOpacity);
    return c;
}

// The member count on a flat card.
class NumberCard final : public QWidget {
public:
    // The size is fixed here for good; refreshMarker() makes a new card when the count changes.
    // The width is at least 32: a text 20 wide needs 20 + 4 + 4 = 28 and gets 32, one 30 wide gets
    // 38. The 6 added to h is taken off again below, so the height is the text height plus 3 above
    // and 3 below.
    explicit NumberCard(int count) : text_(QString::number(count)) {
        const TextStyle style = currentTheme().text.bodySmall;
        Measure measure(currentTheme().text, TextScale::current());
        const QFontMetrics metrics(style.font(TextScale::current()));
        const int h = static_cast<int>(std::ceil(measure.bodySmallHeight())) + 6;
        const int w = std::max(kBadgeMinWidth, metrics.horizontalAdvance(text_) + kBadgePadding.left() +
                                                   kBadgePadding.right());
        setFixedSize(w, h + kBadgePadding.top() + kBadgePadding.bottom() - 6);
        // Presses on the badge fall through to the row beneath it, which opens the member page.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    [[nodiscard]] const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = currentTheme();
        p.setPen(Qt::NoPen);
        p.setBrush(theme.colors.surfaceContainerHighest);
        p.drawRoundedRect(QRectF(rect()), kBadgeRadius, kBadgeRadius);
        p.setFont(theme.text.bodySmall.font(TextScale::current()));
        p.setPen(theme.colors.onSurface);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// A row's line: the label, then the control pushed to the end.
QWidget* rowLine(const QString& label, QWidget* control, TextStyle style) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kControlGap);
    auto* text = new TooltipText(label, std::move(style), 1);
    // Long labels (some languages) are cut rather than widening the sheet.
    text->setMinimumWidth(1);
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // The fixed height gives a line with a switch, a field or a badge the same room. The box takes
    // all spare width, and the stretch inside it holds the control at the right edge. Without a
    // control, a plain stretch keeps the label at the left.
    if (control) {
        auto* box = new QWidget;
        box->setFixedHeight(controlHeight());
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(0);
        boxLayout->addStretch(1);
        boxLayout->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
        layout->addWidget(box, 1);
    } else {
        layout->addStretch(1);
    }
    return line;
}

// The base colour is transparent so that the row's card shows through the field. The keyboard
// hints only advise an on-screen keyboard and reject nothing, which is why numberRow adds a
// validator as well.
QLineEdit* makeField(const QString& hint, Qt::InputMethodHints keyboard) {
    auto* edit = new QLineEdit;
    NoInputBorder::apply(*edit);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setPlaceholderText(hint);
    edit->setInputMethodHints(keyboard);
    edit->setFont(currentTheme().text.bodyLarge.font(TextScale::current()));
    const auto& colors = currentTheme().colors;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, colors.onSurfaceVariant);
    edit->setPalette(palette);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return edit;
}

// Gives no value for empty text, for text that is not a number and for negatives: "300" gives 300,
// "0" gives 0, "" and "-5" give nothing. Clearing a number field therefore unsets the setting
// instead of storing 0.
std::optional<std::int64_t> parseNumber(const QString& text) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok || n < 0) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

}  // namespace

// --- saving -----------------------------------------------------------------------------

QFuture<bool> handleSaveProxyGroup(NestedSheet& sheet, QWidget* context) {
    const auto& l = currentAppLocalizations();
    // A refusal answers with a finished future holding false, which makes the caller leave the
    // page open with the user's input.
    const auto refuse = [&](const QString& message) {
        guarded("handleSaveProxyGroup", [&] { (void)globalState().showMessage(message.toStdString(), std::nullopt, false); });
        return QtFuture::makeReadyFuture(false);
    };
    // This is a copy: the trimmed name and the new id go to the stored group, while the sheet's
    // draft stays as typed.
    ProxyGroup group = sheet.scope().read(proxyGroupProvider);
    // Blanks around a name would make a second group that looks the same.
    group.name = q(group.name).trimmed().toStdString();
    if (group.name.empty()) return refuse(l.proxyGroupNameEmpty());
    // The profile is looked up from the calling widget, or from the sheet when there is none.
    // Without a profile nothing is stored and no message appears.
    const auto profileId = ProfileIdProvider::of(context ? context : &sheet);
    if (!profileId) return QtFuture::makeReadyFuture(false);
    // -1 marks a group that was never stored. The id is made after the name and profile checks,
    // and the draft keeps its -1, so another try after a refused name makes a fresh id.
    if (group.id == -1) group.id = snowflake().id();
    // put() answers false when it does not take the group, which is reported to the user as a
    // duplicate name.
    if (!sheet.scope().holder(proxyGroupsProvider(*profileId)).put(group)) return refuse(l.proxyGroupNameDuplicate());
    return QtFuture::makeReadyFuture(true);
}

QFuture<std::optional<QVariant>> showProxyGroupSheet(QWidget* context, StateContainer& container,
                                                    std::int64_t profileId, ProxyGroup group) {
    // The page and the save step are both handed the sheet, and through its scope they work on the
    // same draft.
    return showNestedSheet(
        context, container, profileId, proxyGroupProvider, std::move(group),
        [](NestedSheet& sheet) -> QWidget* { return new EditProxyGroupView(sheet); },
        [](NestedSheet& sheet, QWidget* context) { return handleSaveProxyGroup(sheet, context); });
}

// --- EditProxyGroupView -----------------------------------------------------------------

struct EditProxyGroupFlows {
    static QCoro::Task<void> remove(EditProxyGroupView* view) {
        // The view can be closed while the question is still open. The wait goes through the guard
        // because the lines after it use the view.
        const LifetimeGuard alive(view);
        const auto& l = currentAppLocalizations();
        const std::optional<bool> answer = co_await alive(
            globalState().showMessage(l.confirmDeleteProxyGroup().toStdString(), l.tip().toStdString()));
        // Both a "no" and a question closed without an answer end here; nothing but an explicit
        // yes deletes.
        if (answer != std::optional<bool>(true)) co_return;
        // Deletes by the id the page was opened with, so edits made to the draft meanwhile do not
        // matter. The page closes afterwards, as its group is gone.
        view->sheet_.scope().holder(proxyGroupsProvider(view->profileId())).del(view->storedId_);
        safeNestedPop(view);
    }
    static QCoro::Task<void> type(EditProxyGroupView* view) {
        const LifetimeGuard alive(view);
        const auto& l = currentAppLocalizations();
        const std::function<QString(const GroupType&)> text = [](const GroupType& t) { return q(enumName(t)); };
        const std::optional<GroupType> chosen =
            co_await alive(showOptionsDialogOf<GroupType>(view, l.proxyType(), kTypes, view->group().type, text));
        if (!chosen) co_return;
        // The choice is applied to the draft as it is now, not to a copy from before the dialog,
        // so other settings keep their current values.
        const GroupType next = *chosen;
        view->update([next](ProxyGroup& g) { g.type = next; });
    }
    static QCoro::Task<void> icon(EditProxyGroupView* view) {
        const LifetimeGuard alive(view);
        const std::optional<QString> text =
            co_await alive(view->sheet_.push<QString>(new IconEditView(view->sheet_, view->group().icon)));
        // No value means the icon page was left without a result, and the icon stays. An empty
        // text is a result: it is stored, and refresh() then shows the row as optional.
        if (!text) co_return;
        const std::string next = text->toStdString();
        view->update([next](ProxyGroup& g) { g.icon = next; });
    }
};

EditProxyGroupView::EditProxyGroupView(NestedSheet& sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    const auto& l = currentAppLocalizations();
    const auto& colors = currentTheme().colors;
    const ProxyGroup start = group();
    // Remembered apart from the draft. A value of -1 means a new group, which gets the "add" title
    // and no delete row.
    storedId_ = start.id;
    title_ = start.id == -1 ? l.addProxyGroup() : l.editProxyGroup();
    const TextStyle label = bodyLarge(colors.onSurface);

    // The row helpers below capture locals by reference, so they may run only inside this
    // constructor. The callbacks they leave behind live longer and therefore hold `this` and
    // copies of what they need.
    auto addRow = [&](Row row, const QString& text, QWidget* control, std::function<void()> onPressed,
                      std::optional<TextStyle> style = std::nullopt) {
        DecorationListItemOptions options;
        options.onPressed = std::move(onPressed);
        auto* item = new DecorationListItem(rowLine(text, control, style.value_or(label)), std::move(options));
        rows_[row] = item;
        return static_cast<QWidget*>(item);
    };
    auto textRow = [&](Row row, const QString& text, const QString& hint, Qt::InputMethodHints keyboard,
                       const std::optional<std::string>& value,
                       std::function<void(ProxyGroup&, const QString&)> store) {
        QLineEdit* edit = makeField(hint, keyboard);
        edit->setText(value ? q(*value) : QString());
        fields_[row] = edit;
        // textEdited reports typing but not setText(), so filling a field by code never writes to
        // the draft.
        connect(edit, &QLineEdit::textEdited, this, [this, store](const QString& t) {
            update([&](ProxyGroup& g) { store(g, t); });
        });
        return addRow(row, text, edit, {});
    };
    auto numberRow = [&](Row row, const QString& text, const std::optional<std::int64_t>& value,
                         std::optional<std::int64_t> ProxyGroup::*field) {
        auto* item = textRow(row, text, l.optional(), Qt::ImhDigitsOnly,
                             value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt,
                             [field](ProxyGroup& g, const QString& t) { g.*field = parseNumber(t); });
        // The validator keeps input within 0 to the largest int, although the setting itself is 64
        // bits wide. It belongs to the field and is deleted with it.
        fields_[row]->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), fields_[row]));
        return item;
    };
    auto switchRow = [&](Row row, const QString& text, std::optional<bool> ProxyGroup::*field) {
        auto* toggle = new CommonSwitch(group().*field == std::optional<bool>(true));
        switches_[row] = toggle;
        // An unset setting counts as off, so the first press stores true, the next false; a press
        // never makes it unset again. The switch and its whole row share this handler, and the
        // switch takes its new position from the draft through refresh().
        const auto flip = [this, field] { update([field](ProxyGroup& g) { g.*field = !(g.*field).value_or(false); }); };
        connect(toggle, &CommonSwitch::valueRequested, this, flip);
        return addRow(row, text, toggle, flip);
    };
    // The end starts as an empty holder. refresh() and refreshMarker() replace what is in it,
    // while the row itself stays.
    auto endRow = [&](Row row, const QString& text, std::function<void()> onPressed) {
        auto* end = new QWidget;
        auto* layout = new QHBoxLayout(end);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        ends_[row] = end;
        return addRow(row, text, end, std::move(onPressed));
    };

    // General
    auto* name = textRow(Row::name, l.name(), l.inputProxyGroupName(), Qt::ImhNoAutoUppercase, start.name,
                         [](ProxyGroup& g, const QString& t) { g.name = t.toStdString(); });
    // Return in the name field saves just as the check button does.
    connect(fields_[Row::name], &QLineEdit::returnPressed, this, [this] { handleSave(); });
    std::vector<QWidget*> general{name, endRow(Row::type, l.proxyType(), [this] { showTypeOptions(); }),
                                  endRow(Row::icon, l.icon(), [this] { showIconEdit(); }),
                                  switchRow(Row::hidden, l.hideFromList(), &ProxyGroup::hidden),
                                  switchRow(Row::disableUDP, l.disableUDP(), &ProxyGroup::disableUDP)};
    // Stores the typed text as it stands, so a cleared field becomes an empty string, whereas a
    // cleared number field becomes unset.
    const auto textField = [](std::optional<std::string> ProxyGroup::*field) {
        return [field](ProxyGroup& g, const QString& t) { g.*field = t.toStdString(); };
    };
    std::vector<QWidget*> proxies{
        endRow(Row::proxies, l.selectProxies(), [this] { pushGroupMembersPage(sheet_, GroupMembersKind::proxies); }),
        endRow(Row::providers, l.selectProxyProviders(),
               [this] { pushGroupMembersPage(sheet_, GroupMembersKind::providers); }),
        textRow(Row::filter, l.proxyFilter(), l.optional(), Qt::ImhNone, start.filter, textField(&ProxyGroup::filter)),
        textRow(Row::excludeFilter, l.excludeProxyFilter(), l.optional(), Qt::ImhNone, start.excludeFilter,
                textField(&ProxyGroup::excludeFilter)),
        textRow(Row::excludeType, l.excludeType(), l.optional(), Qt::ImhNone, start.excludeType,
                textField(&ProxyGroup::excludeType)),
        textRow(Row::expectedStatus, l.expectedStatus(), l.optional(), Qt::ImhNone, start.expectedStatus,
                textField(&ProxyGroup::expectedStatus))};
    std::vector<QWidget*> other{
        textRow(Row::url, l.testUrl(), l.optional(), Qt::ImhUrlCharactersOnly, start.url, textField(&ProxyGroup::url)),
        numberRow(Row::maxFailedTimes, l.maxFailedTimes(), start.maxFailedTimes, &ProxyGroup::maxFailedTimes),
        switchRow(Row::lazy, l.testWhenUsed(), &ProxyGroup::lazy),
        numberRow(Row::interval, l.testInterval(), start.interval, &ProxyGroup::interval)};
    std::vector<QWidget*> action;
    // A new group has nothing stored to delete, so row(Row::remove) answers null for it.
    if (storedId_ != -1) {
        TextStyle danger = bodyLarge(colors.error);
        action.push_back(addRow(Row::remove, l.delete_(), nullptr, [this] { handleDelete(); }, danger));
    }

    auto* body = new SheetColumn;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kListPadding.left(), sheetTopPadding(&sheet_), kListPadding.right(),
                               kListPadding.bottom());
    column->setSpacing(kSectionGap);
    for (auto* section : {generateSectionV3(general, l.general()), generateSectionV3(proxies, l.proxies()),
                          generateSectionV3(other, l.other()), generateSectionV3(action, l.action())})
        column->addWidget(section);
    // Takes up the spare height, so the sections stay together at the top of a tall sheet.
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the width of the scroll area. Together with the labels' minimum width of
    // 1 this lets long texts shrink, which matters as there is no horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);

    AdaptiveSheetScaffold::Options options;
    options.title = title_;
    options.floatingHeader = sheet_.type() == SheetType::bottomSheet;
    options.actions.push_back(IconButtonData{"check", [this] { handleSave(); }});
    auto* scaffold = new AdaptiveSheetScaffold(scroll, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    // Fills the row ends and sets the switches for the first time. It must come after all rows are
    // made, because it uses their entries in ends_, switches_ and rows_ without checking them.
    refresh(start);
    sheet_.scope().watch(this, proxyGroupProvider, [this](const ProxyGroup& g) { refresh(g); });
}

// In a bottom sheet the page asks for 65 percent of the window's height, whatever its content
// needs: a window 800 high gives 520. Other sheet types keep the layout's own hint.
QSize EditProxyGroupView::sizeHint() const {
    if (sheet_.type() != SheetType::bottomSheet) return QWidget::sizeHint();
    const int viewHeight = window() ? window()->height() : 0;
    return {QWidget::sizeHint().width(), static_cast<int>(std::lround(viewHeight * kGroupEditorSheetShare))};
}

ProxyGroup EditProxyGroupView::group() const {
    return sheet_.scope().read(proxyGroupProvider);
}

std::int64_t EditProxyGroupView::profileId() const {
    return ProfileIdProvider::of(&sheet_).value_or(0);
}

// The change works on a copy, which then replaces the draft as a whole. The watch set in the
// constructor redraws the page afterwards, so callers need not call refresh() themselves.
void EditProxyGroupView::update(const std::function<void(ProxyGroup&)>& change) {
    sheet_.scope().holder(proxyGroupProvider).update([&](ProxyGroup g) {
        change(g);
        return g;
    });
}

// Searches instead of using the index operator, which would add a null entry for a row that does
// not exist.
DecorationListItem* EditProxyGroupView::row(Row row) const {
    const auto it = rows_.find(row);
    return it == rows_.end() ? nullptr : it->second;
}

QLineEdit* EditProxyGroupView::field(Row row) const {
    const auto it = fields_.find(row);
    return it == fields_.end() ? nullptr : it->second;
}

CommonSwitch* EditProxyGroupView::switchOf(Row row) const {
    const auto it = switches_.find(row);
    return it == switches_.end() ? nullptr : it->second;
}

// The first widget at the row's end. For the member rows that is the mark, since the arrow is
// added after it. Rows without an end, such as switches and fields, give null.
QWidget* EditProxyGroupView::marker(Row row) const {
    const auto it = ends_.find(row);
    if (it == ends_.end() || !it->second->layout() || it->second->layout()->count() == 0) return nullptr;
    return it->second->layout()->itemAt(0)->widget();
}

QString EditProxyGroupView::shownText(Row row) const {
    QWidget* first = marker(row);
    if (auto* text = qobject_cast<TooltipText*>(first)) return text->text();
    // NumberCard has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    if (auto* badge = dynamic_cast<NumberCard*>(first)) return badge->text();
    return {};
}

// Leaves the text fields alone: setText() would move the cursor to the end while the user is
// typing in the middle.
void EditProxyGroupView::refresh(const ProxyGroup& g) {
    const auto& l = currentAppLocalizations();
    const auto& colors = currentTheme().colors;
    auto setEnd = [this](Row row, std::vector<QWidget*> widgets) {
        QWidget* end = ends_[row];
        auto* layout = end->layout();
        // takeAt() hands over the layout item, but the widget remains a child of the end. Both
        // have to be deleted, or old widgets would stay visible under the new ones.
        while (auto* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (auto* w : widgets) layout->addWidget(w);
    };
    auto* type = new TooltipText(q(enumName(g.type)), bodyLarge(colors.onSurface), 1);
    type->setMinimumWidth(1);
    setEnd(Row::type, {type});
    // An unset and an empty icon look the same: the muted "optional" text.
    const bool hasIcon = g.icon && !g.icon->empty();
    auto* icon = new TooltipText(hasIcon ? q(*g.icon) : l.optional(),
                                 bodyLarge(hasIcon ? colors.onSurface : colors.onSurfaceVariant), 1);
    icon->setMinimumWidth(1);
    icon->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setEnd(Row::icon, {icon});
    for (auto [row, field] : {std::pair{Row::hidden, &ProxyGroup::hidden}, std::pair{Row::disableUDP, &ProxyGroup::disableUDP},
                              std::pair{Row::lazy, &ProxyGroup::lazy}})
        switches_[row]->setValue((g.*field).value_or(false));
    refreshMarker(Row::proxies, g);
    refreshMarker(Row::providers, g);
}

// Chooses one mark in a fixed order: a failed check wins over "include all", which wins over the
// count. With three valid names the row shows 3; with "include all" set as well it shows the check
// mark; if the names fail the check it shows the info button, whatever else is set.
void EditProxyGroupView::refreshMarker(Row row, const ProxyGroup& g) {
    const auto& l = currentAppLocalizations();
    const bool proxies = row == Row::proxies;
    const std::vector<std::string> names = (proxies ? g.proxies : g.use).value_or(std::vector<std::string>{});
    const bool includeAll = (proxies ? g.includeAllProxies : g.includeAllProviders).value_or(false);
    // The names are part of the key, so a changed list asks for a new check instead of reusing the
    // former answer.
    const OverwriteNamesKey key{profileId(), names};
    const bool valid = proxies ? sheet_.scope().read(customOverwriteProxiesIsValidProvider(key))
                               : sheet_.scope().read(customOverwriteUseIsValidProvider(key));
    // The checks follow the profile's names: a later answer redraws the row.
    QObject* owner = ends_[row]->findChild<QObject*>(QStringLiteral("validityWatch"), Qt::FindDirectChildrenOnly);
    // The watch is tied to this owner, so deleting it ends the watch for the former names. Without
    // that, each refresh would leave one more watch behind.
    delete owner;
    owner = new QObject(ends_[row]);
    owner->setObjectName(QStringLiteral("validityWatch"));
    const auto redraw = [this, row, valid](bool now) {
        // Reacts only if the answer differs from the one drawn, which keeps a redraw from causing
        // the next. The call is queued because refreshMarker() deletes the owner of the very watch
        // that is reporting. It reads the draft again, as the names may have changed by then.
        if (now != valid) QMetaObject::invokeMethod(this, [this, row] { refreshMarker(row, group()); }, Qt::QueuedConnection);
    };
    if (proxies) sheet_.scope().watch(owner, customOverwriteProxiesIsValidProvider(key), redraw);
    else sheet_.scope().watch(owner, customOverwriteUseIsValidProvider(key), redraw);

    QWidget* mark = nullptr;
    if (!valid) {
        mark = new InfoMessageButton(proxies ? l.proxyDetectedAbnormal() : l.proxyProviderDetectedAbnormal());
    } else if (includeAll) {
        // The colour is given as a function rather than a value, so it is worked out from the
        // theme in force when it is called.
        mark = new GlyphView(QStringLiteral("check_circle_outline"), glyphSide(kCheckIcon), [] {
            return QColor::fromRgba(color::harmonize(kGreenAccent, currentTheme().colors.primary.rgba()));
        }, kCheckInset);
    } else {
        mark = new NumberCard(static_cast<int>(names.size()));
    }
    QWidget* end = ends_[row];
    auto* layout = end->layout();
    // Empties the layout only. The validity watch is a child object of the end but not an item of
    // its layout, so it survives this.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(mark);
    layout->addWidget(new GlyphView(QStringLiteral("arrow_forward"), glyphSide(kControlIcon), mutedIconColor));
    // Set in both directions, so a list that has become valid loses its danger look again.
    rows_[row]->card()->setDanger(!valid);
}

void EditProxyGroupView::handleSave() {
    // The page may be gone before the save has finished, hence the guarded pointer. The
    // application object as context brings the continuation to the main thread, where widgets may
    // be touched. After a refused save the page stays open.
    QPointer<QWidget> self(this);
    handleSaveProxyGroup(sheet_, this).then(QCoreApplication::instance(), [self](bool saved) {
        if (saved && self) safeNestedPop(self);
    });
}

void EditProxyGroupView::handleDelete() {
    detach(EditProxyGroupFlows::remove(this), "EditProxyGroupView.delete");
}

void EditProxyGroupView::showTypeOptions() {
    detach(EditProxyGroupFlows::type(this), "EditProxyGroupView.type");
}

void EditProxyGroupView::showIconEdit() {
    detach(EditProxyGroupFlows::icon(this), "EditProxyGroupView.icon");
}

}  // namespace tessarin
