#pragma once

// The view data of navigation entries, icon buttons, popup-menu entries and
// editable input items. They hold actions, so they live only in memory.

#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tessarin {

// An action held by a record: equal only to itself (the same shared target),
// like a closure.
template <typename Signature>
class Callback {
public:
    Callback() = default;
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_constructible_v<std::function<Signature>, F>)
    Callback(F f) : fn_(std::make_shared<const std::function<Signature>>(std::move(f))) {}  // NOLINT: implicit

    explicit operator bool() const { return fn_ && *fn_; }
    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const {
        return (*fn_)(std::forward<Args>(args)...);
    }
    bool operator==(const Callback& other) const { return fn_ == other.fn_; }
    [[nodiscard]] const void* identity() const { return fn_.get(); }

private:
    std::shared_ptr<const std::function<Signature>> fn_;
};

template <typename S>
struct TextForm<Callback<S>> {
    static void append(std::string& out, const Callback<S>& c) { out += c ? "Closure" : "null"; }
};

template <typename S>
struct HashOf<Callback<S>> {
    static std::size_t hash(const Callback<S>& c) { return std::hash<const void*>{}(c.identity()); }
};

// An icon by its Material icon-font name ("dashboard"); the widgets map it
// to a glyph.
using IconName = std::string;

struct NavigationItem {
    IconName icon;
    PageLabel label = PageLabel::dashboard;
    std::optional<std::string> description;  // localization key of a subtitle
    Callback<QWidget*()> builder;
    bool keep = true;
    std::optional<std::string> path;
    std::vector<NavigationItemMode> modes{NavigationItemMode::mobile, NavigationItemMode::desktop};
    TESSARIN_RECORD(NavigationItem, TS_F(icon).notInJson(), TS_F(label).notInJson(), TS_F(description).notInJson(),
                    TS_F(builder).notInJson(), TS_F(keep).notInJson(), TS_F(path).notInJson(),
                    TS_F(modes).notInJson())
};

struct IconButtonData {
    IconName icon;
    Callback<void()> onPressed;
    TESSARIN_RECORD(IconButtonData, TS_F(icon).notInJson(), TS_F(onPressed).notInJson())
};

// The record helper already owns the name Field in this namespace.
namespace form {

// One input of the add-or-edit dialog; the validator gives an error text or
// none when the entry is valid.
struct Field {
    std::string label;
    std::string value;
    Callback<std::optional<std::string>(const std::string&)> validator;
    TESSARIN_RECORD(Field, TS_F(label).notInJson(), TS_F(value).notInJson(), TS_F(validator).notInJson())
};

}  // namespace form

// One popup-menu entry; a plain value. Without an action it is shown
// disabled; with sub-items, choosing it opens them instead of acting.
struct PopupMenuItemData {
    std::string label;
    std::function<void()> onPressed;
    std::optional<IconName> icon;
    bool danger = false;
    std::vector<PopupMenuItemData> subItems;

    [[nodiscard]] bool enabled() const { return static_cast<bool>(onPressed) || !subItems.empty(); }
    [[nodiscard]] bool opensSubMenu() const { return !subItems.empty(); }
    // What choosing the entry does: true when it ran the action, false when
    // it opens the sub-menu (the caller shows subItems) or has no action.
    bool choose() const {
        if (opensSubMenu() || !onPressed) return false;
        onPressed();
        return true;
    }
};

}  // namespace tessarin
