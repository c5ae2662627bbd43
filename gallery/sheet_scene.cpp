#include "pages/home_page.h"
#include "pages/sheet.h"
#include "scenes.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/popup.h"

#include <QListWidget>
#include <QScrollBar>

namespace tessarin::gallery {
namespace {

QString pick(const SceneContext& context, const char* en, const char* zh) {
    return context.language == QStringLiteral("zh") ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QListWidget* sampleList(const SceneContext& context) {
    auto* list = new QListWidget();
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumSize(320, 420);
    // No local styling: the shared style gives the rows, insets and surface.
    for (int i = 1; i <= 40; ++i)
        list->addItem(pick(context, "Node %1 · Tokyo relay", "节点 %1 · 东京中转").arg(i));
    return list;
}

std::vector<PopupMenuItemData> sampleMenu(const SceneContext& context) {
    const auto s = [&](const char* en, const char* zh) { return pick(context, en, zh).toStdString(); };
    std::vector<PopupMenuItemData> items;
    items.push_back({s("Edit", "编辑"), [] {}, "edit", false, {}});
    items.push_back({s("Sort by delay", "按延迟排序"), {}, "sort", false, {}});
    items.push_back({s("Layout", "布局"), {}, "view_agenda", false,
                     {{s("Compact", "紧凑"), [] {}, std::nullopt, false, {}},
                      {s("Comfortable", "宽松"), [] {}, std::nullopt, false, {}}}});
    items.push_back({s("Delete", "删除"), [] {}, "delete", true, {}});
    return items;
}

}  // namespace

QWidget* buildSheetScene(const SceneContext& context, SheetMoment moment, std::chrono::milliseconds phase) {
    const int width = moment == SheetMoment::bottomSheet ? 500 : 1000;
    QWidget* window = buildShellScene(context, width, ShellMoment::rest, std::chrono::milliseconds(0));
    auto* home = window->findChild<HomePage*>();
    QWidget* page = home ? home->pageView()->pageAt(home->pageView()->currentIndex()) : nullptr;
    if (!page) return window;
    switch (moment) {
        case SheetMoment::sideSheet:
        case SheetMoment::bottomSheet: {
            const bool bottom = moment == SheetMoment::bottomSheet;
            QListWidget* list = nullptr;
            (void)showSheet(
                page,
                [&](QWidget*) {
                    list = sampleList(context);
                    std::vector<IconButtonData> actions;
                    if (!bottom) actions.push_back(IconButtonData{"search", {}});
                    return new AdaptiveSheetScaffold(list, {pick(context, "Select a node", "选择节点"), bottom,
                                                            actions, {}});
                },
                SheetProps{std::nullopt, true, std::nullopt});
            context.advance(phase);
            // The floating header over scrolled content.
            if (bottom && list) list->verticalScrollBar()->setValue(60);
            context.advance(std::chrono::milliseconds(16));
            break;
        }
        case SheetMoment::popup:
        case SheetMoment::subMenu: {
            auto* box = new CommonPopupBox(
                [](const CommonPopupBox::Open&) {
                    return new CommonIconButton(IconButtonRole::standard, IconNames::more);
                },
                [&context] { return new CommonPopupMenu(sampleMenu(context)); }, page);
            box->setGeometry(page->width() - 56, 8, 40, 40);
            box->show();
            box->open(QPoint(0, 20));
            context.advance(std::chrono::milliseconds(400));
            if (moment == SheetMoment::subMenu) {
                if (auto* menu = qobject_cast<CommonPopupMenu*>(box->route()->page())) {
                    menu->list()->openSubMenu(sampleMenu(context)[2]);
                    context.advance(phase);
                }
            }
            break;
        }
    }
    return window;
}

}  // namespace tessarin::gallery
