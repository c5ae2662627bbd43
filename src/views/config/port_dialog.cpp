/*
 * Builds a dialog of five port fields, checks the five texts as one set and writes them to the
 * stored config in a single update. The order of PortField is the shared index of fields_, rows_,
 * the array from texts() and the port arrays, so a reordering has to be made in all of them. Each
 * field's validator calls portError() with the current texts of all fields, and handleUpdate()
 * runs these validators before it parses and stores. handleReset() goes past the fields and writes
 * fixed values once the user confirms.
 */
#include "views/config/port_dialog.h"

#include "l10n/l10n.h"
#include "models/core_settings.h"
#include "providers/settings/settings_holders.h"
#include "widgets/dialog_field.h"
#include "widgets/effect.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kFieldGap = 24;
constexpr int kButtonGap = 4;
constexpr int kMinPort = 1024;
constexpr int kMaxPort = 49151;
constexpr int kExpandButton = 40;

// Blanks around the number are ignored, so " 7890 " gives 7890, while an empty text, "80a" or a
// number too large for 64 bits gives none. Negative numbers and ones like 70000 still parse, which
// lets portError() answer them with the range message rather than the not-a-number one.
std::optional<qint64> parsePort(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString labelOf(PortField field) {
    const auto& l = currentAppLocalizations();
    switch (field) {
        case PortField::mixed: return l.mixedPort();
        case PortField::port: return l.port();
        case PortField::socks: return l.socksPort();
        case PortField::redir: return l.redirPort();
        case PortField::tproxy: return l.tproxyPort();
    }
    return {};
}

// The round button around the turning chevron.
class ExpandButton final : public QAbstractButton {
public:
    explicit ExpandButton(CommonExpandIcon* icon) {
        setFixedSize(kExpandButton, kExpandButton);
        setCursor(Qt::PointingHandCursor);
        icon->setParent(this);
        const QSize s = icon->sizeHint();
        icon->setGeometry((kExpandButton - s.width()) / 2, (kExpandButton - s.height()) / 2, s.width(), s.height());
        // Without this the icon would take the presses meant for the button beneath it.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Hover repaints the button on enter and leave, which paintEvent() needs because it draws
        // from underMouse().
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !isDown()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const auto& t = currentTheme();
        QColor layer = t.colors.onSurfaceVariant;
        layer.setAlphaF(isDown() ? StateLayerTokens::pressed : StateLayerTokens::hover);
        p.setBrush(layer);
        p.drawEllipse(rect());
    }
};

// The one action row: the expand button at the start, Reset and Submit at
// the end; as wide as the dialog's content.
class ActionRow final : public QWidget {
public:
    ActionRow(CommonDialog* dialog, QWidget* start, QList<QWidget*> end) : dialog_(dialog) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kButtonGap);
        row->addWidget(start);
        row->addStretch(1);
        for (QWidget* w : end) row->addWidget(w);
    }
    [[nodiscard]] QSize sizeHint() const override {
        return {dialog_->contentBox().width, std::max(kExpandButton, layout()->sizeHint().height())};
    }

private:
    CommonDialog* dialog_;
};

}  // namespace

std::optional<QString> portError(const std::array<QString, 5>& texts, PortField field, const QString& label) {
    const auto& l = currentAppLocalizations();
    const QString& text = texts[std::size_t(field)];
    if (text.trimmed().isEmpty()) return l.emptyTip(label);
    const auto value = parsePort(text);
    if (!value) return l.numberTip(label);
    // A further port may be 0, and returning here also skips the conflict loop, so several fields
    // can hold 0 together. The mixed port gets no such exit: its 0 lies below 1024 and fails the
    // range check.
    if (field != PortField::mixed && *value == 0) return std::nullopt;
    if (*value < kMinPort || *value > kMaxPort) return l.portTip(label);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i == std::size_t(field)) continue;
        // Numbers are compared, not texts: "07890" conflicts with "7890". An unreadable text in
        // another field gives none and so never equals value, which holds a number here.
        if (parsePort(texts[i]) == value) return l.portConflictTip();
    }
    return std::nullopt;
}

PortDialog::PortDialog(StateContainer& container, QWidget* parent)
    : CommonDialog(currentAppLocalizations().port(), std::nullopt, parent), container_(container) {
    const PatchClashConfig config = container.read(patchClashConfigProvider);
    const std::array<std::int64_t, 5> values{config.mixedPort, config.port, config.socksPort, config.redirPort,
                                             config.tproxyPort};
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kFieldGap);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto which = PortField(i);
        DialogFieldOptions options;
        options.text = QString::number(values[i]);
        options.label = labelOf(which);
        // The argument is ignored because the conflict rule needs all five texts; which is
        // captured by value since it differs for each field.
        options.validator = [this, which](const QString&) { return portError(texts(), which, labelOf(which)); };
        fields_[i] = new DialogField(options);
        connect(fields_[i], &DialogField::submitted, this, &PortDialog::handleUpdate);
        connect(fields_[i], &DialogField::heightChanged, this, [this] { relayout(); });
        rows_[i] = fields_[i];
        column->addWidget(fields_[i]);
        if (which != PortField::mixed) fields_[i]->hide();
    }
    setContent(content);

    expandIcon_ = new CommonExpandIcon(false);
    moreButton_ = new ExpandButton(expandIcon_);
    connect(moreButton_, &QAbstractButton::clicked, this, &PortDialog::handleMore);
    const auto& l = currentAppLocalizations();
    reset_ = new TextButton(l.reset());
    connect(reset_, &QAbstractButton::clicked, this, &PortDialog::handleReset);
    submit_ = new TextButton(l.submit());
    connect(submit_, &QAbstractButton::clicked, this, &PortDialog::handleUpdate);
    setActions(std::vector<QWidget*>{new ActionRow(this, moreButton_, {reset_, submit_})});
}

std::array<QString, 5> PortDialog::texts() const {
    std::array<QString, 5> out;
    // fields_ starts out as nulls, so a call made while the constructor is still filling it reads
    // the absent fields as empty.
    for (std::size_t i = 0; i < fields_.size(); ++i) out[i] = fields_[i] ? fields_[i]->text() : QString();
    return out;
}

void PortDialog::setMore(bool more) {
    more_ = more;
    expandIcon_->setExpanded(more);
    for (std::size_t i = 1; i < rows_.size(); ++i) rows_[i]->setVisible(more);
    // The content takes its new size first, so that relayout() works with the height of the rows
    // now shown.
    if (content()) content()->adjustSize();
    relayout();
}

void PortDialog::handleMore() {
    setMore(!more_);
}

void PortDialog::handleUpdate() {
    bool valid = true;
    bool hiddenInError = false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // No early exit, so one press checks all five fields and hiddenInError is settled for the
        // four further ones.
        if (fields_[i]->validate()) continue;
        valid = false;
        if (i > 0 && !more_) hiddenInError = true;
    }
    // A hidden field in error is shown, so its message can be read.
    if (hiddenInError) setMore(true);
    if (!valid) return;
    std::array<std::int64_t, 5> ports{};
    // The dereference relies on the validators above: portError() passes no text that parsePort()
    // cannot read.
    for (std::size_t i = 0; i < fields_.size(); ++i) ports[i] = *parsePort(fields_[i]->text());
    container_.holder(patchClashConfigProvider).update([&](const PatchClashConfig& c) {
        PatchClashConfig next = c;
        next.mixedPort = ports[0];
        next.port = ports[1];
        next.socksPort = ports[2];
        next.redirPort = ports[3];
        next.tproxyPort = ports[4];
        return next;
    });
    closeWith(QVariant(true));
}

// The answer may come after the dialog or the container is gone, hence the two guarded pointers.
// The continuation runs in the application's context, not the dialog's, so a confirmed reset is
// still stored if the dialog has closed meanwhile.
void PortDialog::handleReset() {
    QPointer<PortDialog> self(this);
    QPointer<StateContainer> container(&container_);
    showMessage(this, currentAppLocalizations().resetTip())
        .then(QCoreApplication::instance(), [self, container](std::optional<bool> confirmed) {
            if (confirmed != true || !container) return;
            container->holder(patchClashConfigProvider).update([](const PatchClashConfig& c) {
                PatchClashConfig next = c;
                next.mixedPort = 7890;
                next.port = 0;
                next.socksPort = 0;
                next.redirPort = 0;
                next.tproxyPort = 0;
                return next;
            });
            if (self) self->closeWith(QVariant(true));
        });
}

}  // namespace tessarin
