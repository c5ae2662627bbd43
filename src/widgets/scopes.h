#pragma once

#include "enum/enums.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessarin {

// How a sheet is shown.
enum class SheetType { page, bottomSheet, sideSheet };

// A scope carries one value to every widget below the widget it is placed
// on. Lookups walk up the parent chain at the moment they are made, so a
// widget reads the value when it needs it (paint, a click) and always gets
// the present one; `changed` tells dependants to repaint or relayout when a
// replacement differs in what they show.
class ScopeBase : public QObject {
    Q_OBJECT
signals:
    void changed();

protected:
    using QObject::QObject;
};

template <typename Traits>
class Scope final : public ScopeBase {
public:
    using Value = typename Traits::Value;

    // Places the scope on `host` or replaces the value of the one already there.
    static Scope* place(QWidget* host, Value value) {
        if (auto* existing = own(host)) {
            const bool notify = Traits::shouldNotify(existing->value_, value);
            existing->value_ = std::move(value);
            if (notify) emit existing->changed();
            return existing;
        }
        return new Scope(host, std::move(value));
    }
    // Removes the scope placed on `host`, if any.
    static void remove(QWidget* host) { delete own(host); }

    // The nearest scope at or above `widget`, or none.
    static const Scope* find(const QWidget* widget) {
        for (auto* w = widget; w; w = w->parentWidget()) {
            if (auto* scope = own(w)) return scope;
        }
        return nullptr;
    }
    static std::optional<Value> of(const QWidget* widget) {
        if (auto* scope = find(widget)) return scope->value_;
        return std::nullopt;
    }
    // Calls `onChange` (in the dependant's context) whenever the nearest
    // scope, as found now, changes what it carries.
    static void depend(QWidget* dependant, std::function<void()> onChange) {
        if (auto* scope = find(dependant))
            QObject::connect(scope, &ScopeBase::changed, dependant, std::move(onChange));
    }

    [[nodiscard]] const Value& value() const { return value_; }

private:
    Scope(QWidget* host, Value value) : ScopeBase(host), value_(std::move(value)) {}
    static Scope* own(const QWidget* host) {
        for (auto* child : host->children()) {
            if (auto* scope = dynamic_cast<Scope*>(child)) return scope;
        }
        return nullptr;
    }

    Value value_;
};

// A sheet's type and, for nested paged sheets, how a page closes itself.
struct SheetScopeValue {
    SheetType type = SheetType::page;
    std::function<void(std::optional<QVariant>)> nestedPop;
};

struct SheetTraits {
    using Value = SheetScopeValue;
    // Callbacks are read when used, never cached, so a new callback needs no
    // notice; only a new type changes what dependants show.
    static bool shouldNotify(const Value& old, const Value& now) { return old.type != now.type; }
};
struct ProfileIdTraits {
    using Value = std::int64_t;
    static bool shouldNotify(Value old, Value now) { return old != now; }
};
struct ItemPositionTraits {
    using Value = ItemPosition;
    static bool shouldNotify(Value old, Value now) { return old != now; }
};
struct ProxyDecoratorTraits {
    using Value = bool;  // always true: presence marks the dragged copy
    static bool shouldNotify(Value, Value) { return false; }
};
struct FabExtendedTraits {
    using Value = bool;
    static bool shouldNotify(Value old, Value now) { return old != now; }
};

using SheetProvider = Scope<SheetTraits>;
using ProfileIdProvider = Scope<ProfileIdTraits>;
using ItemPositionProvider = Scope<ItemPositionTraits>;
using ProxyDecoratorProvider = Scope<ProxyDecoratorTraits>;
using CommonScaffoldFabExtendedProvider = Scope<FabExtendedTraits>;

// The back-action scope is never placed in this application.
struct CommonScaffoldBackActionProvider {
    static std::optional<std::function<void()>> of(const QWidget*) { return std::nullopt; }
};

// A sheet's scope re-placed on `child` with the same type and a new nested
// pop callback (nested paged sheets).
SheetProvider* copySheetProvider(const QWidget* from, QWidget* child,
                                 std::function<void(std::optional<QVariant>)> nestedPop);

// Space above a sheet's content: 68 in a bottom sheet, else 10 (also outside
// any sheet, where there is nothing to clear).
[[nodiscard]] int sheetTopPadding(const QWidget* widget);

// Whether the floating button of the enclosing scaffold is extended; true
// outside any scaffold.
[[nodiscard]] bool isFabExtended(const QWidget* widget);

// Corner radii of a decorated list row by its place in its section; the
// dragged copy is square.
struct RowCorners {
    double top = 0;
    double bottom = 0;
    bool operator==(const RowCorners&) const = default;
};
inline constexpr double kRowCornerRadius = 24;
[[nodiscard]] RowCorners rowCorners(const QWidget* row);

}  // namespace tessarin
