// Rows, sections, selection controls, the value dialogs and the open
// container, in four languages.
#include "gallery_parts.h"
#include "l10n/l10n.h"
#include "pages/home_state_port.h"
#include "pages/list_item.h"
#include "pages/options_dialog.h"
#include "scenes.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_rows.h"
#include "widgets/navigator.h"
#include "widgets/open_container.h"
#include "widgets/toggles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace tessarin::gallery {
namespace {

// One text in the scene's language: en, zh_CN, ja, ru.
QString t(const SceneContext& context, std::initializer_list<const char*> texts) {
    // The map is built once and gives the position of each language in the list. An unknown
    // language falls back to position 0, English. When fewer texts are passed, the last one is
    // used: with two texts, Russian at 3 is cut to 1. The list must hold at least one text.
    static const std::map<QString, int> index{{"en", 0}, {"zh", 1}, {"zh_CN", 1}, {"ja", 2}, {"ru", 3}};
    const auto it = index.find(context.language);
    const int i = it == index.end() ? 0 : it->second;
    return QString::fromUtf8(*(texts.begin() + std::min<int>(i, int(texts.size()) - 1)));
}

void loadListLanguage(const SceneContext& context) {
    // "zh_CN" splits into language and region, and "ja" stays a language alone. Bare "zh" is
    // handled apart and gets the region CN, so it loads the same texts as "zh_CN".
    const auto parts = context.language.split(QLatin1Char('_'));
    if (context.language == QStringLiteral("zh")) AppLocalizations::load(Locale(QStringLiteral("zh"), QStringLiteral("CN")));
    else AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// Installs a vertical layout without margins on the host and returns it. The host must not have a
// layout yet, since Qt refuses a second one.
QVBoxLayout* stack(QWidget* host, int spacing = 0) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Uses the body text style in the softer variant colour, so a value at the end of a row stands
// back from the title.
QWidget* valueText(const QString& text) {
    TextStyle style = currentTheme().text.bodyMedium;
    style.color = currentTheme().colors.onSurfaceVariant;
    return new TileText(text, style);
}

// The forward arrow at the end of a row that opens a page.
class Chevron final : public QWidget {
public:
    Chevron() { setFixedSize(24, 24); }
    [[nodiscard]] QSize sizeHint() const override { return {24, 24}; }

protected:
    // The colour is read from the theme at each paint, so a repaint after a theme change picks up
    // the new one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        MaterialIcons::paint(painter, QRectF(rect()), QStringLiteral("chevron_right"),
                             currentTheme().colors.onSurfaceVariant);
    }
};

QWidget* chevron() {
    return new Chevron();
}

// The page an open row grows into.
QWidget* samplePage(const SceneContext& c) {
    auto* page = new Page();
    auto* layout = stack(page);
    layout->addWidget(new ListHeader(t(c, {"Advanced", "高级", "詳細設定", "Дополнительно"}), std::nullopt, {},
                                     QMarginsF(16, 24, 8, 8)));
    for (const auto& name : {t(c, {"IPv6", "IPv6", "IPv6", "IPv6"}), t(c, {"Unified delay", "统一延迟", "統一遅延", "Единая задержка"}),
                             t(c, {"TCP concurrency", "TCP 并发", "TCP 同時接続", "Параллельный TCP"})}) {
        ListItemOptions o;
        // The switch state comes from the length of the name, which gives a mix without extra
        // data. In English "IPv6" has 4 characters and is on, while "Unified delay" has 13 and is
        // off. The pattern therefore differs between languages.
        o.delegate = SwitchDelegate{name.size() % 2 == 0, {}};
        layout->addWidget(new ListItem(name, o));
    }
    layout->addStretch(1);
    return page;
}

// Makes one row for each kind of behaviour: plain tap, input dialog, options, opening page and
// switch. Both the list scene and the open container scene use it. The latter searches the result
// for a row with a container, so the row with the OpenDelegate has to stay.
std::vector<QWidget*> settingRows(const SceneContext& c) {
    std::vector<QWidget*> rows;
    ListItemOptions plain;
    plain.subtitle = tileSubtitle(t(c, {"Restart to apply", "重启后生效", "再起動後に適用", "Применится после перезапуска"}));
    // The callback is empty but set, so the row has a tap action even though nothing follows from
    // it.
    plain.onTap = [] {};
    rows.push_back(new ListItem(t(c, {"Start on boot", "开机自启", "起動時に開始", "Запуск при старте"}), plain));
    ListItemOptions input;
    input.trailing = valueText(QStringLiteral("7890"));
    input.delegate = InputDelegate{t(c, {"Port", "端口", "ポート", "Порт"}), "7890", std::nullopt, QString("7890"), {}, {}};
    rows.push_back(new ListItem(t(c, {"Mixed port", "混合端口", "混合ポート", "Смешанный порт"}), input));
    ListItemOptions options;
    options.trailing = valueText(t(c, {"Rule", "规则", "ルール", "Правила"}));
    // Offers the values 0 and 1 with 0 as the current one, each labelled with its number. The
    // trailing text is set separately and isn't derived from the choice.
    options.delegate = OptionsDelegate::of<int>(
        "Mode", {0, 1}, 0, [](const int& v) { return QString::number(v); }, {});
    rows.push_back(new ListItem(t(c, {"Outbound mode", "出站模式", "アウトバウンドモード", "Режим выхода"}), options));
    ListItemOptions open;
    open.trailing = chevron();
    // The context is captured by copy because the page is built only when the row opens, after
    // this function has returned.
    open.delegate = OpenDelegate{[c] { return samplePage(c); }, std::nullopt, true, {}};
    rows.push_back(new ListItem(t(c, {"Advanced", "高级", "詳細設定", "Дополнительно"}), open));
    for (bool on : {true, false}) {
        ListItemOptions sw;
        sw.subtitle = tileSubtitle(on ? t(c, {"On", "开启", "オン", "Вкл."}) : t(c, {"Off", "关闭", "オフ", "Выкл."}));
        sw.delegate = SwitchDelegate{on, {}};
        rows.push_back(new ListItem(t(c, {"Allow LAN", "允许局域网", "LAN を許可", "Разрешить LAN"}), sw));
    }
    return rows;
}

QWidget* controlsRow(const SceneContext& c) {
    auto* host = new QWidget();
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // Puts one control into a fixed state. The enabled flag goes to both the button and its view,
    // and the interaction is set on the view directly, since no pointer or key press takes part.
    const auto add = [&](ToggleButton* b, bool on, Interaction state, bool enabled) {
        b->setValue(on, false);
        b->setEnabled(enabled);
        b->view().setEnabled(enabled);
        b->view().setInteraction(state);
        row->addWidget(b);
    };
    const Interaction none{}, hover{true, false, false}, pressed{false, false, true};
    // Each tuple gives value, interaction and enabled flag. Switches show seven combinations
    // including both pressed ones; radios and check boxes show four each, without a pressed state.
    for (auto [on, state, enabled] : {std::tuple{false, none, true}, std::tuple{true, none, true},
                                      std::tuple{true, hover, true}, std::tuple{false, pressed, true},
                                      std::tuple{true, pressed, true}, std::tuple{true, none, false},
                                      std::tuple{false, none, false}})
        add(new CommonSwitch(), on, state, enabled);
    row->addSpacing(16);
    for (auto [on, state, enabled] : {std::tuple{false, none, true}, std::tuple{true, none, true},
                                      std::tuple{true, hover, true}, std::tuple{false, none, false}})
        add(new CommonRadio(), on, state, enabled);
    row->addSpacing(16);
    for (auto [on, state, enabled] : {std::tuple{false, none, true}, std::tuple{true, none, true},
                                      std::tuple{false, hover, true}, std::tuple{true, none, false}})
        add(new CommonCheckBox(), on, state, enabled);
    row->addStretch(1);
    return new Section(t(c, {"Switch, radio, check box", "开关、单选、复选", "スイッチ・ラジオ・チェック", "Переключатели и флажки"}), host);
}

}  // namespace

QWidget* buildListScene(const SceneContext& c) {
    loadListLanguage(c);
    auto* page = new Page();
    page->setFixedWidth(1200);
    auto* outer = stack(page, 8);
    outer->setContentsMargins(0, 0, 0, 16);
    outer->addWidget(controlsRow(c));
    auto* columns = new QHBoxLayout();
    columns->setSpacing(16);
    columns->setContentsMargins(16, 0, 16, 0);
    outer->addLayout(columns);

    auto* first = new QWidget();
    auto* firstLayout = stack(first);
    // generateSection returns a list of separate widgets, so each has to be added to the column in
    // order.
    for (QWidget* w : generateSection(settingRows(c), t(c, {"General", "常规", "一般", "Общие"}), true))
        firstLayout->addWidget(w);
    // A radio group of rows.
    auto* radios = new QWidget();
    auto* radioLayout = stack(radios);
    // Each row carries only its own value. Which one is chosen is decided by the group placed on
    // their common parent.
    for (int i = 0; i < 3; ++i) {
        ListItemOptions o;
        o.delegate = RadioDelegate{QVariant(i), [] {}};
        radioLayout->addWidget(new ListItem(
            i == 0 ? t(c, {"Rule", "规则", "ルール", "Правила"})
                   : (i == 1 ? t(c, {"Global", "全局", "グローバル", "Глобальный"}) : t(c, {"Direct", "直连", "ダイレクト", "Напрямую"})),
            o));
    }
    // Value 1 marks the second row, "Global", as the chosen one. The empty callback means the
    // group passes no change on.
    RadioGroup::place(radios, RadioGroupValue{QVariant(1), {}});
    // The three rows enter the section as one item, so they keep the parent that holds the group
    // value.
    for (QWidget* w : generateSection({radios}, t(c, {"Mode", "模式", "モード", "Режим"}))) firstLayout->addWidget(w);
    firstLayout->addStretch(1);
    columns->addWidget(first, 1);

    std::vector<QWidget*> v2;
    for (const auto& name : {t(c, {"DNS", "DNS", "DNS", "DNS"}), t(c, {"Sniffer", "嗅探", "スニファー", "Сниффер"}),
                             t(c, {"TUN", "TUN", "TUN", "TUN"})}) {
        ListItemOptions o;
        o.onTap = [] {};
        o.subtitle = tileSubtitle(t(c, {"Tap to edit", "点击编辑", "タップして編集", "Нажмите, чтобы изменить"}));
        v2.push_back(new ListItem(name, o));
    }
    auto* second = new QWidget();
    auto* secondLayout = stack(second);
    // This variant returns a single finished widget, unlike generateSection above, so one call
    // adds the whole section.
    secondLayout->addWidget(generateSectionV2(v2, t(c, {"Network", "网络", "ネットワーク", "Сеть"})));
    secondLayout->addStretch(1);
    columns->addWidget(second, 1);

    std::vector<QWidget*> v3;
    // Four rows cover the states: the second is selected and the fourth is marked as dangerous.
    // Titles count from one, "Profile 1" to "Profile 3", and the fourth is replaced by "Delete
    // all" to fit its danger style.
    for (int i = 0; i < 4; ++i) {
        DecorationListItemOptions o;
        o.subtitle = tileSubtitle(t(c, {"Updated 3 min ago", "3 分钟前更新", "3 分前に更新", "Обновлено 3 мин назад"}));
        o.onPressed = [] {};
        o.selected = i == 1;
        o.danger = i == 3;
        QString title = QStringLiteral("%1 %2").arg(t(c, {"Profile", "配置", "プロファイル", "Профиль"})).arg(i + 1);
        if (i == 3) title = t(c, {"Delete all", "全部删除", "すべて削除", "Удалить всё"});
        v3.push_back(new DecorationListItem(tileTitle(title), o));
    }
    auto* third = new QWidget();
    auto* thirdLayout = stack(third, 8);
    thirdLayout->addWidget(generateSectionV3(v3, t(c, {"Profiles", "配置", "プロファイル", "Профили"})));
    std::vector<QWidget*> selectable;
    for (int i = 0; i < 3; ++i) {
        SelectedDecorationListItem::Options o;
        // All three rows are in selection mode, with the first and third ticked and the middle one
        // left open for contrast.
        o.selected = i != 1;
        o.selecting = true;
        selectable.push_back(new SelectedDecorationListItem(
            tileTitle(QStringLiteral("example-%1.com").arg(i + 1)), o));
    }
    thirdLayout->addWidget(generateSectionV3(selectable, t(c, {"Bypass", "绕过", "バイパス", "Обход"})));
    thirdLayout->addWidget(new CommonSelectedListItem(true, t(c, {"Selected card", "已选卡片", "選択済みカード", "Выбранная карточка"}), {}, {}));
    thirdLayout->addWidget(new CommonSelectedListItem(false, t(c, {"Card", "卡片", "カード", "Карточка"}), {}, {}));
    thirdLayout->addStretch(1);
    columns->addWidget(third, 1);
    return page;
}

QWidget* buildDialogScene(const SceneContext& c, DialogMoment moment) {
    loadListLanguage(c);
    auto* window = new QWidget();
    window->setFixedSize(420, 640);
    auto* home = new Page();
    auto* nav = new Navigator(home);
    stack(window)->addWidget(nav);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // The window gets one short step before a dialog is opened, so the navigator is already shown
    // and laid out by then.
    c.advance(std::chrono::milliseconds(16));
    switch (moment) {
        case DialogMoment::input: {
            InputDialogOptions o;
            o.title = t(c, {"Wi-Fi name", "Wi-Fi 名称", "Wi-Fi 名", "Имя Wi-Fi"});
            o.value = QStringLiteral("Office-5G");
            o.labelText = QStringLiteral("SSID");
            o.resetValue = QString();
            o.maxLength = 32;
            // Returns a message for a value with a blank and nothing for a valid one. It refers to
            // the context by reference, so the context must live as long as the dialog can still
            // validate.
            o.validator = [&c](const QString& v) -> std::optional<QString> {
                if (v.contains(' ')) return t(c, {"No blanks", "不能含空格", "空白は使えません", "Без пробелов"});
                return std::nullopt;
            };
            (void)showInputDialog(home, o);
            c.advance(std::chrono::milliseconds(400));
            // The dialog opens with the valid "Office-5G" and is given time to appear. The text is
            // then changed to "Office 5G", whose blank makes the validator answer with its
            // message. The lookup starts at the navigator, and a missing dialog is simply skipped.
            if (auto* d = nav->findChild<InputDialog*>()) d->field()->setText(QStringLiteral("Office 5G"));
            break;
        }
        case DialogMoment::inputSuffix: {
            InputDialogOptions o;
            o.title = t(c, {"Test timeout", "测试超时", "テストのタイムアウト", "Тайм-аут проверки"});
            o.value = QStringLiteral("5000");
            o.suffixText = QStringLiteral("ms");
            o.resetValue = QStringLiteral("5000");
            (void)showInputDialog(home, o);
            break;
        }
        case DialogMoment::add: {
            form::Field key;
            key.label = t(c, {"Key", "键", "キー", "Ключ"}).toStdString();
            form::Field value;
            value.label = t(c, {"Value", "值", "値", "Значение"}).toStdString();
            value.value = "1.1.1.1";
            (void)showAddKeyValueDialog(home, t(c, {"Add host", "添加主机", "ホストを追加", "Добавить хост"}), key, value);
            c.advance(std::chrono::milliseconds(400));
            // The key field was given a label but no value, so this submits the form with the key
            // still blank and the picture shows how the dialog answers.
            if (auto* d = nav->findChild<AddDialog*>()) d->submit();
            break;
        }
        case DialogMoment::options: {
            std::vector<QVariant> options;
            // Fourteen entries with the tenth chosen, so the current choice lies well down the
            // list and not at its top.
            for (int i = 1; i <= 14; ++i) options.emplace_back(i);
            (void)showOptionsDialog(home, t(c, {"Node", "节点", "ノード", "Узел"}), options, QVariant(10),
                                    [&c](const QVariant& v) {
                                        // Turns a value into its label, so 10 reads "Tokyo 10".
                                        // The context is held by reference here too and has to
                                        // outlive the dialog.
                                        return QStringLiteral("%1 %2").arg(t(c, {"Tokyo", "东京", "東京", "Токио"})).arg(v.toInt());
                                    });
            break;
        }
    }
    // Runs for every case. The input and add dialogs have had 400 ms before, so for them this
    // covers the reaction to the new text or the submit; for the other two it covers the opening.
    c.advance(std::chrono::milliseconds(400));
    return window;
}

// Opens the "Advanced" row and stops after the given phase, so the caller can picture any point of
// its growth into a page.
QWidget* buildOpenContainerScene(const SceneContext& c, std::chrono::milliseconds phase) {
    loadListLanguage(c);
    auto* window = new QWidget();
    window->setFixedSize(400, 640);
    // The window owns the state, whose width matches the window's 400 pixels. The port set next is
    // a global pointer, so it is reset when the state is destroyed and cannot outlive it.
    auto* state = new LocalHomeState({}, window);
    state->setViewWidth(400);
    setHomeStatePort(state);
    QObject::connect(state, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
    auto* list = new Page();
    auto* layout = stack(list);
    ListItem* target = nullptr;
    for (QWidget* w : generateSection(settingRows(c), t(c, {"General", "常规", "一般", "Общие"}), true)) {
        layout->addWidget(w);
        // Picks the row that has a container. If several had one, the last would win.
        if (auto* item = qobject_cast<ListItem*>(w); item && item->container()) target = item;
    }
    layout->addStretch(1);
    auto* nav = new Navigator(list);
    stack(window)->addWidget(nav);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // The first step comes before the tap so that the row has its place on the page to grow from.
    // The phase is counted from the tap, and with no target found the list is shown unopened.
    c.advance(std::chrono::milliseconds(16));
    if (target) target->tap();
    c.advance(phase);
    return window;
}

}  // namespace tessarin::gallery
