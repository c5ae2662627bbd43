/*
 * Collects a subject, a priority and a description in a dialog and sends them to the panel as a
 * new ticket. A submit runs in two asynchronous stages: a location lookup whose failure is
 * tolerated, then the create request, whose outcome either re-enables the form or closes it and
 * calls onCreated. Picture upload is a separate path that only appends a Markdown link to the
 * description. Both paths keep a busy flag, and the scope around the dialog asks the form whether
 * it is busy before letting it close.
 */
#include "accel/views/support/ticket_create_dialog.h"

#include "accel/api/user_api.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/support/ticket_image.h"
#include "accel/views/support/ticket_widgets.h"
#include "common/error_sink.h"
#include "widgets/buttons.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tessarin {

using CreateS = TicketCreateDialogStyle;

namespace ticketcreate {

// A window exactly narrowUpTo wide still counts as narrow. The narrow result is a share of the
// window, with the fraction cut off.
int contentWidth(int windowWidth) {
    return windowWidth > CreateS::narrowUpTo ? CreateS::wideWidth : int(windowWidth * CreateS::narrowShare);
}

// The location follows the description after a blank line: "Slow" with a location text of "X"
// becomes "Slow", an empty line, then "X". Without a location the trimmed description stands
// alone.
std::string messageOf(const QString& description, const std::optional<IpLocationInfo>& location) {
    std::string message = description.trimmed().toStdString();
    if (location) message += "\n\n" + location->toTicketText();
    return message;
}

}  // namespace ticketcreate

namespace {

// Colours are passed as functions, so AppColors is asked when the pill calls them rather than when
// it is built. The empty third entry leaves the selected chip without a border colour.
TicketPill::Colors chipColors(bool selected) {
    if (selected) return {[] { return AppColors::textPrimary(); }, [] { return AppColors::onPrimaryAction(); }, {}};
    return {[] { return AppColors::surfaceLow(); }, [] { return AppColors::textPrimary(); },
            [] { return AppColors::border(); }};
}

// Call it only inside a catch block; elsewhere there is no current exception to describe.
QString currentErrorText() { return QString::fromStdString(ErrorSink::describe(std::current_exception())); }

}  // namespace

TicketCreateForm::TicketCreateForm(ServiceViewPorts& ports, std::function<void()> onCreated, QWidget* parent)
    : QWidget(parent), ports_(ports), onCreated_(std::move(onCreated)), apiKey_(ticketimage::hostKey()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* subject = new TicketTextBox(QStringLiteral("请输入工单主题"), 1);
    subject_ = subject->editor();
    column->addWidget(subject);
    column->addWidget(plainTextLabel(QStringLiteral("优先级"), authFont(14, 600), AppColors::textPrimary()));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString names[] = {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高")};
    for (int level = 0; level < 3; ++level) {
        // The index doubles as the level sent to the panel: 0 is 低, 1 is 中, 2 is 高. Chip 0 is
        // drawn as selected, which matches the form only while level_ also starts at 0.
        chips_[level] = new TicketPill(names[level], chipColors(level == 0), true, 32);
        chips_[level]->setMinimumWidth(56);
        connect(chips_[level], &QAbstractButton::clicked, this, [this, level] { setLevel(level); });
        chips->addWidget(chips_[level]);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* description = new TicketTextBox(QStringLiteral("请详细描述您的问题"), CreateS::descriptionMaxLines);
    description_ = description->editor();
    column->addWidget(description);
    column->addSpacing(12);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Without a host key there is no upload, so neither the button nor its spinner is created;
    // setUploading checks picture_ for that reason.
    if (!apiKey_.isEmpty()) {
        auto* picture = new CommonIconButton(IconButtonRole::standard, QStringLiteral("image"));
        picture->setToolTip(QStringLiteral("上传图片"));
        connect(picture, &QAbstractButton::clicked, this, &TicketCreateForm::uploadImage);
        picture_ = picture;
        actions->addWidget(picture_);
        pictureSpinner_ = new AuthSpinner(20, 2, [] { return AppColors::textPrimary(); });
        pictureSpinner_->setFixedSize(40, 20);
        pictureSpinner_->hide();
        actions->addWidget(pictureSpinner_);
    }
    actions->addStretch(1);
    cancel_ = new ServiceButton(QStringLiteral("取消"), ServiceButton::Look::text);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeRouteOf(this); });
    actions->addWidget(cancel_);
    submit_ = new ServiceButton(QStringLiteral("提交"), ServiceButton::Look::filled);
    connect(submit_, &QAbstractButton::clicked, this, &TicketCreateForm::submit);
    actions->addWidget(submit_);
    column->addLayout(actions);
}

// Values outside 0 to 2 are ignored, so level_ stays one of the chips' indexes. All three chips
// are recoloured because the one chosen before has to lose its look.
void TicketCreateForm::setLevel(int level) {
    if (level < 0 || level > 2) return;
    level_ = level;
    for (int i = 0; i < 3; ++i) chips_[i]->setColors(chipColors(i == level_));
}

// A late answer may find the dialog closed or no snack bar host on the page; the message is then
// dropped.
void TicketCreateForm::showMessage(const QString& text, SnackKind kind) {
    if (!isRouteOpen(this)) return;
    if (auto* host = SnackBarHost::of(this)) host->showMessage(text, kind);
}

void TicketCreateForm::setSubmitting(bool submitting) {
    isSubmitting_ = submitting;
    submit_->setBusy(submitting);
    submit_->setEnabled(!submitting);
}

// Button and spinner take turns in the same place of the row. The flag is set even when neither
// exists.
void TicketCreateForm::setUploading(bool uploading) {
    isUploading_ = uploading;
    if (!picture_) return;
    picture_->setVisible(!uploading);
    pictureSpinner_->setVisible(uploading);
}

void TicketCreateForm::submit() {
    if (isSubmitting_) return;
    // Subject, description and level are copied here, so edits made during the lookup do not
    // change the ticket being sent.
    const QString subject = subject_->toPlainText().trimmed();
    const QString description = description_->toPlainText().trimmed();
    if (subject.isEmpty() || description.isEmpty()) {
        showMessage(QStringLiteral("请填写完整信息"), SnackKind::plain);
        return;
    }
    setSubmitting(true);
    const int level = level_;
    whenFinished(IpLocationService::fetch(), this,
                 [this, subject, description, level](QFuture<std::optional<IpLocationInfo>> lookup) {
                     // Stays empty when the lookup throws, and messageOf then leaves the location
                     // out.
                     std::optional<IpLocationInfo> location;
                     try {
                         location = lookup.result();
                     } catch (...) {
                         // The lookup never fails the submit.
                     }
                     QFuture<ApiResponse> answer;
                     // Starting the request can throw before there is a future to wait for, so
                     // this failure is handled apart from the one that result() rethrows below.
                     try {
                         answer = UserApi::createTicket(level, ticketcreate::messageOf(description, location),
                                                        subject.toStdString());
                     } catch (...) {
                         if (!isRouteOpen(this)) return;
                         setSubmitting(false);
                         showMessage(QStringLiteral("创建失败: ") + currentErrorText(), SnackKind::failure);
                         return;
                     }
                     whenFinished(answer, this, [this](QFuture<ApiResponse> done) {
                         if (!isRouteOpen(this)) return;  // closed meanwhile: no message, no reload
                         ApiResponse response;
                         try {
                             response = done.result();
                         } catch (...) {
                             setSubmitting(false);
                             showMessage(QStringLiteral("创建失败: ") + currentErrorText(), SnackKind::failure);
                             return;
                         }
                         // The request went through but the panel refused it. Its own message is
                         // preferred; a missing or empty one falls back to the general text.
                         if (!response.success) {
                             setSubmitting(false);
                             showMessage(response.message && !response.message->empty()
                                             ? QString::fromStdString(*response.message)
                                             : QStringLiteral("创建失败"),
                                         SnackKind::failure);
                             return;
                         }
                         // Shown before closing, because showMessage says nothing once the route
                         // is closed.
                         showMessage(QStringLiteral("工单创建成功"), SnackKind::success);
                         // Copied first, since closing may destroy the form and onCreated_ with
                         // it.
                         const auto created = onCreated_;
                         // Cleared before closing because the dialog's scope refuses to close a
                         // busy form. setSubmitting is not used, so the button does not become
                         // clickable again on the way out.
                         isSubmitting_ = false;
                         closeRouteOf(this);
                         if (created) created();
                     });
                 });
}

void TicketCreateForm::uploadImage() {
    if (apiKey_.isEmpty() || isUploading_) return;
    // The three callbacks are start, success and failure. Uploading is marked only when the first
    // one runs, and both of the others end it.
    pickAndUploadTicketImage(
        this, ports_.picker, apiKey_,
        {[this] { setUploading(true); },
         [this](const QString& url) {
             // Read when the upload is done, so text typed meanwhile is kept. The link goes on a
             // line of its own: "abc" becomes "abc", a line break, then the link.
             const QString text = description_->toPlainText();
             const QString link = ticketimage::markdownLink(url);
             description_->setPlainText(text.isEmpty() ? link : text + QLatin1Char('\n') + link);
             // setPlainText puts the cursor back at the start; this lets the user go on typing
             // after the link.
             description_->moveCursor(QTextCursor::End);
             showMessage(QString::fromUtf8(ticketimage::kUploaded), SnackKind::success);
             setUploading(false);
         },
         [this](const QString& message) {
             showMessage(message, SnackKind::failure);
             setUploading(false);
         }});
}

TicketCreateForm* openTicketCreateDialog(QWidget* page, ServiceViewPorts& ports, std::function<void()> onCreated) {
    Navigator* root = Navigator::rootOf(page);
    // Checked before anything is built, so no parentless form is left behind.
    if (!root) return nullptr;
    auto* form = new TicketCreateForm(ports, std::move(onCreated));
    auto* dialog = new ServiceDialog(QStringLiteral("新建工单"), form);
    dialog->setContentWidthRule(ticketcreate::contentWidth);
    // Outside taps and Esc close it, except while a submit or upload runs.
    auto* scope = new CommonPopScope(dialog, [form = QPointer<TicketCreateForm>(form)](QWidget*) {
        return QtFuture::makeReadyFuture(!form || !form->isBusy());
    });
    auto route = std::make_unique<DialogRoute>(scope, false);
    route->barrierDismissible = true;
    (void)root->push<QVariant>(std::move(route));
    return form;
}

}  // namespace tessarin
