/*
 * Builds three scenes by hand: a sheet of basic controls, a scaffold over a long log list, and the
 * start-up error screen. Each function creates its widgets, puts them into the wanted state
 * directly and returns the root widget to the caller. The first two load the language before
 * creating anything and take their own captions from a pair of English and Chinese texts. The
 * scaffold and error scenes are also shown off screen and moved forward in time, because their
 * states depend on a widget that has been shown, while the control sheet is returned without being
 * shown.
 */
#include "gallery_parts.h"
#include "l10n/l10n.h"
#include "models/profile.h"
#include "pages/init_error_screen.h"
#include "pages/scaffold.h"
#include "scenes.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/chip.h"
#include "widgets/disabled_mask.h"
#include "widgets/fab.h"
#include "widgets/scopes.h"
#include "widgets/subscription_info_view.h"
#include "widgets/text.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Only the exact value "zh" counts as Chinese; every other language, "zh_CN" included, gets the
// English texts of this scene.
bool zh(const SceneContext& context) {
    return context.language == QStringLiteral("zh");
}

// The Chinese text arrives as char8_t, which fromUtf8 is given here as plain char. The cast
// changes only the type, as both hold the same UTF-8 bytes.
QString tr2(const SceneContext& context, const char* en, const char8_t* zhText) {
    return zh(context) ? QString::fromUtf8(reinterpret_cast<const char*>(zhText)) : QString::fromUtf8(en);
}

void loadKitLanguage(const SceneContext& context) {
    AppLocalizations::load(Locale(zh(context) ? QStringLiteral("zh_CN") : QStringLiteral("en")));
}

// Lines items up from the left at their own height: the top alignment stops them from stretching
// to the tallest one, and the trailing stretch takes the spare width. The layout makes the
// returned box their parent.
QWidget* kitRow(const QList<QWidget*>& items, int spacing = SpacingTokens::m) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (auto* item : items) layout->addWidget(item, 0, Qt::AlignTop);
    layout->addStretch(1);
    return box;
}

QWidget* cardText(const QString& text) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(SpacingTokens::l, SpacingTokens::s, SpacingTokens::l, SpacingTokens::l);
    TextStyle style = currentTheme().text.bodyMedium;
    layout->addWidget(new TooltipText(text, style, 2));
    return holder;
}

// A card pinned in one interaction state for the picture.
CommonCard* card(const SceneContext& context, CommonCardType type, bool selected, bool danger, bool hovered,
                 bool active = true) {
    CommonCardOptions options;
    options.type = type;
    options.selected = selected;
    options.danger = danger;
    // An inactive card keeps the callback unset, while an active one gets an empty function.
    // Having a callback at all is what marks the card as pressable.
    if (active) options.onPressed = [] {};
    options.info = Info{type == CommonCardType::filled ? tr2(context, "Filled", u8"填充") : tr2(context, "Plain", u8"描边"),
                        QStringLiteral("bolt")};
    // The caption is put together from the flags, so a selected danger card reads "selected,
    // danger". For an inactive card the text is replaced and not extended, which means its hover
    // flag is not mentioned.
    QString state = selected ? tr2(context, "selected", u8"已选") : tr2(context, "not selected", u8"未选");
    if (danger) state += tr2(context, ", danger", u8"，危险");
    if (hovered) state += tr2(context, ", hovered", u8"，悬停");
    if (!active) state = tr2(context, "no press action", u8"无点击动作");
    auto* c = new CommonCard(cardText(state), options);
    c->setFixedSize(184, 108);
    // There is no real pointer over the scene, so the hover flag is set on the widget by hand.
    c->setAttribute(Qt::WA_UnderMouse, hovered);
    return c;
}

}  // namespace

QWidget* buildKitScene(const SceneContext& context) {
    loadKitLanguage(context);
    auto* page = new Page;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    column->setSpacing(SpacingTokens::l);

    auto* cards = new QWidget;
    auto* grid = new QGridLayout(cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(SpacingTokens::m);
    int i = 0;
    // The running index places eight cards in two rows of four, plain above filled. Index 5, for
    // instance, lands in row 1, column 1, which is the hovered filled card. A fifth combination in
    // the inner list would break this, as rows hold four cards and row 2 is taken below.
    for (auto type : {CommonCardType::plain, CommonCardType::filled}) {
        for (auto [selected, danger, hovered] : {std::tuple{false, false, false}, std::tuple{false, false, true},
                                                 std::tuple{true, false, false}, std::tuple{true, true, false}}) {
            grid->addWidget(card(context, type, selected, danger, hovered), i / 4, i % 4);
            ++i;
        }
    }
    // The last arguments make this card hovered but not pressable, to show how hover looks without
    // an action.
    grid->addWidget(card(context, CommonCardType::plain, false, false, true, false), 2, 0);
    auto* selectHolder = new QWidget;
    auto* selectRow = new QHBoxLayout(selectHolder);
    selectRow->setContentsMargins(SpacingTokens::l, 0, 0, 0);
    selectRow->addWidget(makeSettingTextCard(tr2(context, "Delay", u8"延迟"), true, [] {}));
    selectRow->addWidget(makeSettingInfoCard(Info{tr2(context, "Name", u8"名称"), QStringLiteral("sort")}, false, [] {}));
    // The two setting cards share one holder that spans columns 1 and 2, which leaves column 3 for
    // the icon.
    grid->addWidget(selectHolder, 2, 1, 1, 2);
    auto* selectIcon = new SelectIcon;
    grid->addWidget(selectIcon, 2, 3, Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(new Section(tr2(context, "Cards", u8"卡片"), cards));

    auto* chips = kitRow({new CommonChip(QStringLiteral("error"), [] {}, ChipType::deleteChip),
                       new CommonChip(tr2(context, "Connection 12", u8"连接 12"), [] {}, ChipType::deleteChip),
                       new CommonChip(tr2(context, "Refresh", u8"刷新"), [] {}, ChipType::action, QStringLiteral("refresh")),
                       new CommonChip(QString::fromUtf8("\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 HK"), [] {})},
                      SpacingTokens::s);
    column->addWidget(new Section(tr2(context, "Chips", u8"标签"), chips));

    auto* disabled = new CommonButton(ButtonRole::filled, tr2(context, "Disabled", u8"禁用"));
    disabled->setEnabled(false);
    auto* hoveredTonal = new CommonButton(ButtonRole::tonal, tr2(context, "Hovered", u8"悬停"));
    // As with the cards, hover is simulated by setting the attribute.
    hoveredTonal->setAttribute(Qt::WA_UnderMouse, true);
    auto* withIcon = new CommonButton(ButtonRole::filled, tr2(context, "Import", u8"导入"));
    withIcon->setIconName(QStringLiteral("download"));
    auto* buttons = kitRow({withIcon, new CommonButton(ButtonRole::tonal, tr2(context, "Tonal", u8"色调")), hoveredTonal,
                         new CommonButton(ButtonRole::outlined, tr2(context, "Outlined", u8"描边")),
                         new CommonButton(ButtonRole::text, tr2(context, "Text", u8"文本")), disabled});
    auto* minFilled = new CommonButton(ButtonRole::filled, tr2(context, "Compact", u8"紧凑"));
    // The last two entries wrap their content in a theme widget. The first wraps a nested row, so
    // one theme covers both of its small icon buttons; the second wraps a single filled button.
    auto* iconRow = kitRow({new CommonIconButton(IconButtonRole::standard, QStringLiteral("search")),
                         new CommonIconButton(IconButtonRole::filled, QStringLiteral("add")),
                         new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("edit")),
                         new CommonMinIconButtonTheme(kitRow({new CommonIconButton(IconButtonRole::standard, QStringLiteral("more_vert")),
                                                           new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("sync"))},
                                                          SpacingTokens::xs)),
                         new CommonMinFilledButtonTheme(minFilled)});
    auto* buttonColumn = new QWidget;
    auto* buttonLayout = new QVBoxLayout(buttonColumn);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(buttons);
    buttonLayout->addWidget(iconRow);
    column->addWidget(new Section(tr2(context, "Buttons", u8"按钮"), buttonColumn));

    auto* extended = new CommonFloatingActionButton(QStringLiteral("add"), tr2(context, "New profile", u8"新建配置"));
    // The second button gets a host of its own because the provider value applies to what lies
    // beneath the widget it is placed on. Placing it higher up would reach the extended button as
    // well.
    auto* collapsedHost = new QWidget;
    CommonScaffoldFabExtendedProvider::place(collapsedHost, false);
    auto* collapsedLayout = new QVBoxLayout(collapsedHost);
    collapsedLayout->setContentsMargins(0, 0, 0, 0);
    auto* collapsed = new CommonFloatingActionButton(QStringLiteral("add"), tr2(context, "New profile", u8"新建配置"));
    collapsed->setExtended(false, false);
    collapsedLayout->addWidget(collapsed);
    // The LL suffix makes the products 64-bit. Three of these units are already 3221225472, more
    // than a 32-bit int can hold.
    const qint64 gb = 1024LL * 1024 * 1024;
    auto* usage = new SubscriptionInfoView(SubscriptionInfo{3 * gb, 9 * gb, 20 * gb, 0});
    usage->setFixedWidth(260);
    auto* grey = new DisabledMask(new CommonButton(ButtonRole::filled, tr2(context, "Masked", u8"遮罩")), true);
    column->addWidget(new Section(tr2(context, "Floating button and small pieces", u8"悬浮按钮与小组件"),
                                  kitRow({extended, collapsedHost, usage, grey}, SpacingTokens::xl)));
    column->addStretch(1);
    return page;
}

// Shows the log page either at rest or in the middle of a search. The same flag also turns on the
// loading state.
QWidget* buildScaffoldScene(const SceneContext& context, bool searching) {
    loadKitLanguage(context);
    auto* window = new QWidget;
    window->setFixedSize(720, 520);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget;
    list->setFrameShape(QFrame::NoFrame);
    // Forty rows overfill the window, which gives the scroll step below something to move. The
    // index is padded to two digits, so row 7 reads 12:00:07.
    for (int i = 0; i < 40; ++i)
        list->addItem(tr2(context, "12:00:%1 [info] DNS lookup for example.org", u8"12:00:%1 [信息] 域名解析 example.org")
                          .arg(i, 2, 10, QChar('0')));
    ScaffoldOptions options;
    options.title = tr2(context, "Logs", u8"日志");
    // The search callback does nothing, so typing "dns" leaves the list as it is.
    options.search = AppBarSearchState{Callback<void(const std::string&)>([](const std::string&) {}), true, std::nullopt};
    options.actions = {new CommonIconButton(IconButtonRole::standard, QStringLiteral("pause")),
                       new CommonIconButton(IconButtonRole::standard, QStringLiteral("more_vert"))};
    options.floatingButton = new CommonFloatingActionButton(QStringLiteral("vertical_align_top"), tr2(context, "To top", u8"回到顶部"));
    options.loading = searching;
    auto* scaffold = new CommonScaffold(list, options);
    layout->addWidget(scaffold);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    if (searching) {
        // Search mode is entered first, then the field is filled and the keywords are added, in
        // the order a user would do it. All of it happens after the window has been shown and its
        // layout has had a chance to run.
        scaffold->enterSearch();
        scaffold->searchField()->setText(QStringLiteral("dns"));
        scaffold->addKeyword(QStringLiteral("info"));
        scaffold->addKeyword(tr2(context, "rule: DOMAIN-SUFFIX", u8"规则：DOMAIN-SUFFIX"));
        // A scroll towards the end collapses the button.
        list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    }
    context.advance(std::chrono::milliseconds(500));
    // Objects handed to deleteLater go only when their delete events are delivered. Sending these
    // events now, for all receivers, keeps replaced widgets out of the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window;
}

// Fills the error screen with a fixed message and a four-frame stack, innermost call first. With
// the copied flag the copy action runs once the screen is shown, and the short wait lets its
// feedback appear.
QWidget* buildErrorScene(const SceneContext& context, bool copied) {
    auto* screen = new InitErrorScreen(
        QStringLiteral("StateError: the profile store could not be opened (https://sub.example.com/api?token=tk_9f8e7d6c5b4a39281706)"),
        QStringLiteral("#0 ProfileStore::open (profile_store.cpp:88)\n#1 GlobalState::init (global_state.cpp:141)\n"
                       "#2 startApplication (main.cpp:52)\n#3 main (main.cpp:17)"));
    screen->setFixedSize(560, 640);
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->show();
    if (copied) screen->copyDetails();
    context.advance(std::chrono::milliseconds(100));
    return screen;
}

}  // namespace tessarin::gallery
