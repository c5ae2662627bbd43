#pragma once

// The dialog that opens a support ticket: subject, priority, description
// and pictures. At submit the public address and location, looked up then,
// are added under the description (only for the user's own panel). While a
// submit or an upload runs, taps outside and Esc leave the dialog open.
//
//   openTicketCreateDialog(page, ports, [page] { page->loadTickets(); });

#include "accel/api/ip_location.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPlainTextEdit;

namespace tessarin {

class ServiceButton;
class TicketPill;
struct ServiceViewPorts;
enum class SnackKind;

struct TicketCreateDialogStyle {
    static constexpr int wideWidth = 480;
    static constexpr int narrowUpTo = 600;
    static constexpr double narrowShare = 0.9;
    static constexpr int descriptionMaxLines = 5;
};

namespace ticketcreate {

// The content's width: 480 above a window of 600, else 90 % of it.
[[nodiscard]] int contentWidth(int windowWidth);
// What goes to the panel as `message`: the trimmed description, then a
// blank line and the network block when the lookup answered.
[[nodiscard]] std::string messageOf(const QString& description, const std::optional<IpLocationInfo>& location);

}  // namespace ticketcreate

// The dialog's content and actions; its route is the dialog's.
class TicketCreateForm final : public QWidget {
    Q_OBJECT
public:
    TicketCreateForm(ServiceViewPorts& ports, std::function<void()> onCreated, QWidget* parent = nullptr);

    void setLevel(int level);
    void submit();
    void uploadImage();

    [[nodiscard]] int level() const { return level_; }
    [[nodiscard]] bool isSubmitting() const { return isSubmitting_; }
    [[nodiscard]] bool isUploading() const { return isUploading_; }
    [[nodiscard]] bool isBusy() const { return isSubmitting_ || isUploading_; }
    [[nodiscard]] QPlainTextEdit* subjectEditor() const { return subject_; }
    [[nodiscard]] QPlainTextEdit* descriptionEditor() const { return description_; }
    [[nodiscard]] TicketPill* levelChip(int level) const { return chips_[level]; }
    [[nodiscard]] QWidget* pictureButton() const { return picture_; }
    [[nodiscard]] ServiceButton* submitButton() const { return submit_; }
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }

private:
    void setSubmitting(bool submitting);
    void setUploading(bool uploading);
    void showMessage(const QString& text, SnackKind kind);

    ServiceViewPorts& ports_;
    std::function<void()> onCreated_;
    const QString apiKey_;
    int level_ = 0;
    bool isSubmitting_ = false;
    bool isUploading_ = false;
    QPlainTextEdit* subject_;
    QPlainTextEdit* description_;
    TicketPill* chips_[3];
    QWidget* picture_ = nullptr;
    QWidget* pictureSpinner_ = nullptr;
    ServiceButton* cancel_;
    ServiceButton* submit_;
};

// Opens the dialog over `page` and returns at once; `onCreated` runs after
// a successful creation while the dialog was still open.
TicketCreateForm* openTicketCreateDialog(QWidget* page, ServiceViewPorts& ports, std::function<void()> onCreated);

}  // namespace tessarin
