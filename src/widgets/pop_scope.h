#pragma once

#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessarin {

// Refuses every direct back request for its route and asks its handler
// instead; the route pops only when the handler answers true while the
// scope is still there. The route's navigator consults the last shown scope
// of the route's page.
class CommonPopScope final : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<QFuture<bool>(QWidget* context)>;
    CommonPopScope(QWidget* child, Handler onPop, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return child_; }
    // The handler bound to this scope.
    [[nodiscard]] std::function<QFuture<bool>()> guard();

private:
    QWidget* child_;
    Handler onPop_;
};

// Closes the enclosing sheet's inner page when the sheet says how, otherwise
// pops the nearest navigator with the result.
void safeNestedPop(QWidget* context, std::optional<QVariant> result = std::nullopt);

}  // namespace tessarin
