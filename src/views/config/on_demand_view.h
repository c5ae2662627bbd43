#pragma once

// The Wi-Fi names on which the proxy is suspended: add, edit, reorder,
// select and delete. The state layer compares the connected network's name
// with the list.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace tessarin {

class CommonButton;
class CommonIconButton;
class ListHeader;
class NullStatus;
class ReorderableList;
class SelectedDecorationListItem;
class StateContainer;
struct InputPageClocks;

// A Wi-Fi name holds at most 32 bytes.
inline constexpr int kSsidMaxBytes = 32;

// Refuses typed or pasted text past `maxBytes` of UTF-8, whole characters at a time.
void limitToUtf8Bytes(QPlainTextEdit* editor, int maxBytes);

// The dialog's check: empty (or blanks only), then a name already listed
// other than the edited one; none when acceptable.
[[nodiscard]] std::optional<QString> ssidError(const QString& text, const std::vector<std::string>& list,
                                               const std::optional<std::string>& editing);

class OnDemandView final : public QWidget {
    Q_OBJECT
public:
    explicit OnDemandView(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] const std::string& selectionKey() const { return selectionKey_; }
    [[nodiscard]] const std::set<std::string>& selection() const { return selection_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    [[nodiscard]] NullStatus* emptyState() const;
    [[nodiscard]] SelectedDecorationListItem* row(int index) const;
    // Add, or "Select all" while selecting.
    [[nodiscard]] CommonButton* mainButton() const { return main_; }
    [[nodiscard]] CommonIconButton* deleteButton() const { return delete_; }

    // Without a name adds one, with a name edits it.
    void handleAddOrUpdate(const std::optional<std::string>& name = std::nullopt);
    // `to` is the moved name's index in the new order.
    void handleReorder(int from, int to);
    void handleSelectAll();
    void handleDelete();
    void toggle(const std::string& name);

private:
    void refresh();
    void rebuildHeader();
    [[nodiscard]] QWidget* buildItem(int index);
    void setSelection(std::set<std::string> selection);

    StateContainer& container_;
    std::string selectionKey_;
    std::vector<std::string> names_;
    std::set<std::string> selection_;
    QVBoxLayout* column_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    ListHeader* header_ = nullptr;
    ReorderableList* list_ = nullptr;
    NullStatus* empty_ = nullptr;
    CommonButton* main_ = nullptr;
    CommonIconButton* delete_ = nullptr;
};

// The page titled "On Demand".
[[nodiscard]] QWidget* buildOnDemandPage(StateContainer& container);

}  // namespace tessarin
