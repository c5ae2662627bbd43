/*
 * Exposes a CommonTabBar to assistive technology through Qt's accessibility cache. Qt calls the
 * installed factory for a tab bar object and gets a tab list interface, whose constructor makes
 * and registers one child per segment. The children keep no copy of the segment data: label,
 * rectangle and checked state are read from the bar on request, and a press goes back through the
 * bar's activateSegment.
 */
#include "widgets/tab_bar_accessible.h"

#include "widgets/tab_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace tessarin {
namespace {

class SegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(CommonTabBar* bar, int index) : bar_(bar), index_(index) {}

    // The guarded pointer turns null when the bar is destroyed, so a client still holding this
    // interface then gets an empty name, an empty rectangle and a press that does nothing.
    bool isValid() const override { return bar_ && index_ < bar_->segmentCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? bar_->segmentLabel(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // Rounds outwards to whole pixels: a segment from x 10.5 to 50.25 becomes 10 to 51, so 41
        // wide.
        const QRect local = bar_->segmentRect(bar_->segmentValue(index_)).toAlignedRect();
        return QRect(bar_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.checkable = true;
        // Compares with the owner's value, not with highlighted(). When the bar has no value, no
        // segment is checked.
        s.checked = isValid() && bar_->value() == bar_->segmentValue(index_);
        s.selected = s.checked;
        s.focusable = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed because the class has two bases: the caller reads the void pointer as
        // the action interface, so it must hold the address of that base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) bar_->activateSegment(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<CommonTabBar> bar_;
    int index_;
};

class TabBarAccessible final : public QAccessibleWidget {
public:
    explicit TabBarAccessible(CommonTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {
        for (int i = 0; i < bar->segmentCount(); ++i) {
            // Registering hands ownership to Qt's cache, so only the ids are kept here and the
            // destructor has to give each one back.
            segments_.push_back(QAccessible::registerAccessibleInterface(new SegmentAccessible(bar, i)));
        }
    }
    ~TabBarAccessible() override {
        for (auto id : segments_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return static_cast<int>(segments_.size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? QAccessible::accessibleInterface(segments_[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessible::accessibleInterface(segments_[i]) == child) return i;
        return -1;
    }

private:
    std::vector<QAccessible::Id> segments_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("tessarin::CommonTabBar"))
        if (auto* bar = qobject_cast<CommonTabBar*>(object)) return new TabBarAccessible(bar);
    // Null tells Qt that this factory does not serve the class, and it goes on looking elsewhere.
    return nullptr;
}

}  // namespace

void installTabBarAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

}  // namespace tessarin
