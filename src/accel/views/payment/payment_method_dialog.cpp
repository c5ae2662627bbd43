/*
 * Reads payment methods out of the panel's JSON and lets the user pick one. The free functions
 * turn a method object into an id, a name and an icon, falling back when the shape is wrong. An
 * option takes its id and name when built and paints itself in one of three looks; the choice
 * builds the options, keeps the chosen id and tells each option whether it is selected. The dialog
 * wraps a choice, and its answer travels as a QVariant that showPaymentMethodDialog turns back
 * into an optional id.
 */
#include "accel/views/payment/payment_method_dialog.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "widgets/app_bar.h"
#include "widgets/icons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {

namespace payment {

std::optional<std::int64_t> methodId(const ApiJson& method) {
    if (!method.is_object()) return std::nullopt;
    const auto it = method.find("id");
    // An id sent as text or as a fraction gives none, so such a method is still listed but yields
    // no id when tapped.
    if (it == method.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned id above INT64_MAX would turn negative in the conversion: 9223372036854775808
    // would read as -9223372036854775808.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return it->get<std::int64_t>();
}

// A name that is not a string counts as missing here, while tileName asks for the text form of
// other values too.
QString methodName(const ApiJson& method) {
    if (method.is_object()) {
        const auto it = method.find("name");
        if (it != method.end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("支付");
}

QString tileName(const ApiJson& method) {
    // The contains test comes first because operator[] on a const object needs the key to exist.
    const ApiJson* name = method.is_object() && method.contains("name") ? &method["name"] : nullptr;
    if (!name || name->is_null()) return QStringLiteral("未知支付方式");
    return QString::fromStdString(ApiResponse::textOf(*name).value_or(std::string()));
}

QString paymentIcon(const QString& name) {
    struct Row {
        const char* words[3];  // unused places stay null
        const char* icon;
    };
    // The order decides, since the first word found anywhere in the name wins: "Stripe Alipay"
    // matches alipay in the first row and gets the wallet, not the credit card. New words must be
    // lower case, as they are compared with the lower-cased name.
    static const Row rows[] = {
        {{"alipay", "支付宝", nullptr}, "account_balance_wallet"},
        {{"wechat", "微信", nullptr}, "chat_bubble"},
        {{"stripe", "card", "信用卡"}, "credit_card"},
        {{"paypal", nullptr, nullptr}, "payment"},
        {{"usdt", "crypto", "虚拟货币"}, "currency_bitcoin"},
    };
    const QString lower = name.toLower();
    for (const Row& row : rows)
        for (const char* word : row.words)
            if (word && lower.contains(QString::fromUtf8(word))) return QString::fromUtf8(row.icon);
    return QStringLiteral("payment");
}

}  // namespace payment

namespace {

struct OptionStyle {
    static constexpr int rowHeight = 52;
    static constexpr int chipHeight = 36;
    static constexpr int paddingX = 16;
    static constexpr int chipPaddingX = 14;
    static constexpr int markSize = 22;
    static constexpr int gap = 12;
    static constexpr double rowRadius = 12;
    static constexpr double chipRadius = 10;
    static constexpr int pixelSize = 14;
    static constexpr int tileHeight = 56;
    static constexpr int tileIcon = 24;
    static constexpr double tileBorder = 1.5;
};

}  // namespace

PaymentMethodOption::PaymentMethodOption(const ApiJson& method, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(look), id_(payment::methodId(method)) {
    setText(look_ == Look::tile ? payment::tileName(method) : payment::methodName(method));
    setCursor(Qt::PointingHandCursor);
    // Chips keep their own width so that several fit on a line; rows and tiles stretch to the
    // width of the list.
    setSizePolicy(look_ == Look::chip ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaymentMethodOption::setSelected(bool selected) {
    // PaymentMethodChoice::select goes through its whole list on each change; this keeps the
    // unchanged options from repainting.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize PaymentMethodOption::sizeHint() const {
    // Measured in the heavier weight of a chosen name, so choosing it neither resizes the widget
    // nor cuts its text.
    const QFontMetrics metrics(authFont(OptionStyle::pixelSize, 600));
    const int textWidth = metrics.horizontalAdvance(text());
    if (look_ == Look::chip) return {textWidth + 2 * OptionStyle::chipPaddingX, OptionStyle::chipHeight};
    // Counts two icon widths and two gaps, so the check has room even while it isn't shown: a name
    // 60 wide gives 32 + 48 + 24 + 60 = 164.
    if (look_ == Look::tile)
        return {OptionStyle::paddingX * 2 + OptionStyle::tileIcon * 2 + OptionStyle::gap * 2 + textWidth,
                OptionStyle::tileHeight};
    return {OptionStyle::paddingX * 2 + OptionStyle::markSize + OptionStyle::gap + textWidth, OptionStyle::rowHeight};
}

void PaymentMethodOption::paintEvent(QPaintEvent*) {
    if (look_ == Look::tile) return paintTile();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool row = look_ == Look::row;
    const double radius = row ? OptionStyle::rowRadius : OptionStyle::chipRadius;
    const double border = selected_ ? 2 : 1;
    // A pen is centred on its path, so the box shrinks by half the border: 1 pixel for the chosen
    // 2 pixel line, 0.5 for the thin one. The line would otherwise be cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Rows: only the chosen one has a visible border; chips are all outlined.
    QPen pen(selected_ ? AppColors::textPrimary() : (row ? QColor(Qt::transparent) : AppColors::border()), border);
    painter.setPen(pen);
    painter.setBrush(row ? AppColors::surfaceLow() : AppColors::surface());
    painter.drawRoundedRect(box, radius, radius);
    if (isDown() || underMouse()) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.10f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(box, radius, radius);
    }
    QRectF textBox = QRectF(rect()).adjusted(row ? OptionStyle::paddingX : OptionStyle::chipPaddingX, 0,
                                             -(row ? OptionStyle::paddingX : OptionStyle::chipPaddingX), 0);
    if (row) {
        const QRectF mark(textBox.left(), (height() - OptionStyle::markSize) / 2.0, OptionStyle::markSize,
                          OptionStyle::markSize);
        MaterialIcons::paint(painter, mark, selected_ ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                             selected_ ? AppColors::textPrimary() : AppColors::textTertiary());
        // The name starts after the mark, at 16 + 22 + 12 = 50 from the left edge.
        textBox.setLeft(mark.right() + OptionStyle::gap);
    }
    painter.setFont(authFont(OptionStyle::pixelSize, selected_ ? 600 : 400));
    painter.setPen(selected_ || !row ? AppColors::textPrimary() : AppColors::textSecondary());
    const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width()));
    painter.drawText(textBox, Qt::AlignVCenter | (row ? Qt::AlignLeft : Qt::AlignHCenter), shown);
}

void PaymentMethodOption::paintTile() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = OptionStyle::tileBorder;
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Only the chosen tile has a visible border.
    painter.setPen(selected_ ? QPen(AppColors::textPrimary(), border) : QPen(Qt::NoPen));
    painter.setBrush(AppColors::surfaceLow());
    painter.drawRoundedRect(box, OptionStyle::rowRadius, OptionStyle::rowRadius);
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.10f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(box, OptionStyle::rowRadius, OptionStyle::rowRadius);
    }
    const double iconTop = (height() - OptionStyle::tileIcon) / 2.0;
    const QRectF icon(OptionStyle::paddingX, iconTop, OptionStyle::tileIcon, OptionStyle::tileIcon);
    MaterialIcons::paint(painter, icon, payment::paymentIcon(text()), AppColors::textPrimary());
    // Has no width yet; the right edge is set below, once it's known whether the check takes room.
    QRectF textBox(icon.right() + OptionStyle::gap, 0, 0, height());
    double right = width() - OptionStyle::paddingX;
    if (selected_) {
        // The check is 2 smaller than the icon, so moving it in by 2 keeps it flush with the right
        // padding. In a tile 300 wide it spans 262 to 284, and the name then ends at 250 instead
        // of 284.
        const QRectF check(right - OptionStyle::tileIcon + 2, iconTop + 1, OptionStyle::tileIcon - 2,
                           OptionStyle::tileIcon - 2);
        MaterialIcons::paint(painter, check, QStringLiteral("check_circle"), AppColors::textPrimary());
        right = check.left() - OptionStyle::gap;
    }
    textBox.setRight(right);
    painter.setFont(authFont(OptionStyle::pixelSize, selected_ ? 600 : 400));
    painter.setPen(AppColors::textPrimary());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

PaymentMethodChoice::PaymentMethodChoice(const ApiJson& methods, PaymentMethodOption::Look look, QWidget* parent)
    : QWidget(parent) {
    QLayout* layout = nullptr;
    if (look != PaymentMethodOption::Look::chip) {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(8);
        layout = column;
    } else {
        layout = new WrapLayout(8, 8, this);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    if (methods.is_array()) {
        for (const ApiJson& method : methods) {
            auto* option = new PaymentMethodOption(method, look);
            // These are plain pointers: the layout makes this widget the parent of the options,
            // and the parent deletes them.
            options_.push_back(option);
            layout->addWidget(option);
            connect(option, &QAbstractButton::clicked, this, [this, option] {
                // Locked options stay enabled and look the same; the tap is dropped here.
                if (locked_) return;
                select(option->methodId());
                // Runs on an unlocked tap, also when the tapped method was already chosen or has
                // no id. The preselection at construction and direct calls to select don't reach
                // it.
                if (onChoose_) onChoose_(selected_);
            });
        }
        // The first method is chosen at start, when it has an id.
        if (!methods.empty()) select(payment::methodId(methods.front()));
    }
}

void PaymentMethodChoice::select(std::optional<std::int64_t> id) {
    selected_ = id;
    // The id is tested first because two empty optionals compare equal, so choosing none would
    // otherwise mark each method without an id. Methods that share an id are marked together.
    for (PaymentMethodOption* option : options_) option->setSelected(id && option->methodId() == id);
}

// The base gets an empty title, a blank content widget and no actions. The title row and both
// buttons are laid out inside content(), so their clicks are wired to closeWith here.
PaymentMethodDialog::PaymentMethodDialog(const ApiJson& paymentMethods, QWidget* parent)
    : ServiceDialog(QString(), new QWidget, {}, parent) {
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* tile = new QLabel;
    tile->setFixedSize(36, 36);
    titleRow->addWidget(tile);
    // The payment icon on its small tile, painted below.
    tile->installEventFilter(this);
    // eventFilter finds the tile by this name, so the two strings must change together.
    tile->setObjectName(QStringLiteral("paymentTile"));
    auto* title = new QLabel(QStringLiteral("选择支付方式"));
    title->setFont(authFont(ServiceDialogStyle::titlePixelSize, 700));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, AppColors::textPrimary());
    title->setPalette(palette);
    AppColors::follow(title);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    choice_ = new PaymentMethodChoice(paymentMethods, PaymentMethodOption::Look::row);
    column->addWidget(choice_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(ServiceDialogStyle::actionSpacing);
    actions->addStretch(1);
    auto* cancel = new ServiceButton(QStringLiteral("取消"), ServiceButton::Look::text);
    auto* confirm = new ServiceButton(QStringLiteral("确定"), ServiceButton::Look::filled);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setFillColor([] { return AppColors::textPrimary(); });
    confirm->setLabelColor([] { return AppColors::onPrimaryAction(); });
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addSpacing(8);
    column->addLayout(actions);
    cancel_ = cancel;
    confirm_ = confirm;
    connect(cancel, &QAbstractButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        // With nothing chosen, confirming answers none, just as cancel does. The id goes out as
        // qlonglong, which toLongLong reads back unchanged.
        const auto id = choice_->selected();
        closeWith(id ? std::optional<QVariant>(QVariant::fromValue<qlonglong>(*id)) : std::nullopt);
    });
}

bool PaymentMethodDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("paymentTile")) {
        auto* tile = static_cast<QWidget*>(watched);
        QPainter painter(tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::surfaceLow());
        painter.drawRoundedRect(QRectF(tile->rect()), 10, 10);
        // An inset of 8 on each side of the 36 pixel tile leaves a 20 pixel icon.
        MaterialIcons::paint(painter, QRectF(tile->rect()).adjusted(8, 8, -8, -8), QStringLiteral("payment"),
                             AppColors::textPrimary());
        // Ends the event here, so the label doesn't go on to paint itself over the tile.
        return true;
    }
    return ServiceDialog::eventFilter(watched, event);
}

QFuture<std::optional<std::int64_t>> showPaymentMethodDialog(QWidget* context, const ApiJson& paymentMethods) {
    if (!paymentMethods.is_array() || paymentMethods.empty())
        return QtFuture::makeReadyFuture(std::optional<std::int64_t>());
    return showServiceDialog(context, new PaymentMethodDialog(paymentMethods), true)
        .then([](const std::optional<QVariant>& value) -> std::optional<std::int64_t> {
            // Cancel and a confirmation without a choice arrive as an empty optional; an invalid
            // variant is treated the same way.
            if (!value || !value->isValid()) return std::nullopt;
            return value->toLongLong();
        });
}

}  // namespace tessarin
