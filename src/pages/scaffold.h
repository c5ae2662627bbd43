#pragma once

#include "common/frame_clock.h"
#include "models/view_state.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLineEdit;

namespace tessarin {

class CommonIconButton;
class IndeterminateProgressLine;
class HomeStatePort;

// What a page hands its scaffold.
struct ScaffoldOptions {
    // Replaces the built-in top bar (no title, search or actions then).
    QWidget* customBar = nullptr;
    std::optional<QString> title;
    bool loading = false;
    QList<QWidget*> actions;
    QWidget* floatingButton = nullptr;
    std::optional<AppBarSearchState> search;
    // Told the keyword list after each frame in which the chip row was built;
    // it may see the same list more than once.
    std::function<void(const QStringList&)> onKeywordsChanged;
    // Whether the body shrinks above an on-screen keyboard (none on the desktop).
    bool resizeToAvoidBottomInset = true;
};

// The frame of a standard page: a top bar with a title and actions, an
// optional search mode with removable keyword chips, a progress line while
// loading, and a floating button that collapses while the user scrolls
// towards the end of the body and extends when they scroll back.
class CommonScaffold final : public QWidget {
    Q_OBJECT
public:
    CommonScaffold(QWidget* body, ScaffoldOptions options, QWidget* parent = nullptr, FrameClock* clock = nullptr,
                   HomeStatePort* port = nullptr);

    // The scaffold around a widget, or none.
    [[nodiscard]] static CommonScaffold* of(const QWidget* widget);

    // New parameters from the page. Different search options replace the
    // bar's state as they are (which leaves search mode, reporting nothing).
    void setSearchOptions(std::optional<AppBarSearchState> search);
    void setLoading(bool loading);
    void setTitle(const QString& title);
    void setActions(const QList<QWidget*>& actions);
    // The page background, read at every paint; the theme's surface when unset.
    // Once set, the top bar is of the same colour, scrolled under or not.
    void setBackground(std::function<QColor()> color);
    [[nodiscard]] QColor background() const;

    [[nodiscard]] const AppBarState& appBarState() const { return barState_; }
    [[nodiscard]] bool isSearching() const;
    [[nodiscard]] bool isLoading() const { return loading_; }
    [[nodiscard]] const QStringList& keywords() const { return keywords_; }
    [[nodiscard]] QString searchText() const;
    [[nodiscard]] bool isFabExtended() const { return fabExtended_; }

    // Appends a keyword unless an equal one is present.
    void addKeyword(const QString& keyword);
    // What a chip's delete mark does.
    void removeKeyword(const QString& keyword);
    // Enters search mode, as the search button does.
    void enterSearch();
    // In search mode: clears the text, reports "" and leaves; else nothing.
    void handleExitSearching();
    // The close button of search mode.
    void pressClose();

    // Parts, for the views and tests.
    [[nodiscard]] QLineEdit* searchField() const { return field_; }
    [[nodiscard]] QWidget* topBar() const { return barHost_; }
    [[nodiscard]] QWidget* chipRow() const { return chipRow_; }
    [[nodiscard]] IndeterminateProgressLine* progressLine() const { return progress_; }
    [[nodiscard]] QWidget* floatingButton() const { return options_.floatingButton; }
    [[nodiscard]] QWidget* body() const { return body_; }
    [[nodiscard]] CommonIconButton* searchButton() const { return searchButton_; }
    [[nodiscard]] CommonIconButton* closeButton() const { return closeButton_; }
    [[nodiscard]] QWidget* backScope() const { return backScope_; }
    // Whether content lies scrolled under the bar, and the bar's colour as
    // painted now (surface, moving to surface-container over 200 ms; the
    // background when one is set).
    [[nodiscard]] bool isScrolledUnder() const { return scrolledUnder_; }
    [[nodiscard]] QColor barColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBarState(AppBarState state);
    // Keeps the search callback and flag, with a new query.
    void setQuery(std::optional<std::string> query);
    void rebuildBar();
    void rebuildChips();
    void setKeywords(QStringList keywords);
    void watchScrollAreas();
    void watch(QAbstractScrollArea* area);
    void userScrolled(bool towardsEnd);
    void placeOverlays();

    ScaffoldOptions options_;
    FrameClock* clock_;
    HomeStatePort* port_;
    QWidget* body_;
    AppBarState barState_;
    bool loading_ = false;
    std::function<QColor()> background_;
    bool fabExtended_ = true;
    bool scrolledUnder_ = false;
    QStringList keywords_;
    class AnimatedColor* barColor_ = nullptr;

    QWidget* topArea_ = nullptr;
    QWidget* barHost_ = nullptr;
    QWidget* builtBar_ = nullptr;
    QWidget* backScope_ = nullptr;
    QLineEdit* field_ = nullptr;
    CommonIconButton* searchButton_ = nullptr;
    CommonIconButton* closeButton_ = nullptr;
    IndeterminateProgressLine* progress_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QWidget* fabHost_ = nullptr;
};

// The plain frame of settings pages: a title, actions and a body.
[[nodiscard]] CommonScaffold* makeBaseScaffold(const QString& title, const QList<QWidget*>& actions, QWidget* body,
                                               QWidget* parent = nullptr);

}  // namespace tessarin
