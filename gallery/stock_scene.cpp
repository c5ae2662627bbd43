// Stock widgets (line edit, combo box, list, text area with its scroll bar)
// beside the painted components, with no local styling: the shared style
// alone must make them look like their neighbours.
#include "l10n/l10n.h"
#include "scenes.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/text.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>

namespace tessarin::gallery {
namespace {

class StockSurface final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), currentTheme().colors.surface); }
};

QWidget* stockHeading(const QString& text) {
    TextStyle style = currentTheme().text.titleSmall;
    style.color = currentTheme().colors.onSurfaceVariant;
    return new TooltipText(text, style, 1);
}

}  // namespace

QWidget* buildStockScene(const SceneContext& context) {
    AppLocalizations::load(Locale(context.language));
    const AppLocalizations texts;
    auto* scene = new StockSurface;
    auto* grid = new QGridLayout(scene);
    grid->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    grid->setHorizontalSpacing(SpacingTokens::xl);
    grid->setVerticalSpacing(SpacingTokens::l);
    grid->addWidget(stockHeading(QStringLiteral("QLineEdit · QComboBox · QListWidget · QPlainTextEdit")), 0, 0);
    grid->addWidget(stockHeading(QStringLiteral("TextField · CommonSelectedListItem · CommonCard")), 0, 1);

    auto* edit = new QLineEdit;
    edit->setPlaceholderText(texts.search());
    auto* combo = new QComboBox;
    for (const QString& item : {texts.profiles(), texts.proxies(), texts.tools()}) combo->addItem(item);
    auto* list = new QListWidget;
    for (const QString& item : {texts.name(), texts.key(), texts.value(), texts.delay(), texts.logs(), texts.rule()})
        list->addItem(item);
    list->setCurrentRow(1);
    list->setFixedHeight(3 * 40 + 8);
    auto* area = new QPlainTextEdit;
    QString lines;
    for (int i = 1; i <= 30; ++i) lines += QStringLiteral("%1 %2\n").arg(texts.rule()).arg(i);
    area->setPlainText(lines);
    area->setFixedHeight(120);
    auto* stock = new QWidget;
    auto* left = new QVBoxLayout(stock);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(SpacingTokens::l);
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(combo), static_cast<QWidget*>(list),
                       static_cast<QWidget*>(area)})
        left->addWidget(w);
    left->addStretch(1);

    auto* field = new TextField;
    field->setHint(texts.search());
    auto* ours = new QWidget;
    auto* right = new QVBoxLayout(ours);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(SpacingTokens::s);
    right->addWidget(field);
    right->addWidget(new CommonSelectedListItem(false, texts.name(), {}, {}));
    right->addWidget(new CommonSelectedListItem(true, texts.key(), {}, {}));
    right->addWidget(makeSettingTextCard(texts.value(), true, [] {}));
    right->addWidget(new SelectIcon);
    right->addStretch(1);
    grid->addWidget(stock, 1, 0);
    grid->addWidget(ours, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    scene->resize(860, 520);
    return scene;
}

}  // namespace tessarin::gallery
