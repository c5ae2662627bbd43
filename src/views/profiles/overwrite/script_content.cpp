/*
 * Shows the stored scripts as a list of radio cards and stores the pressed one as the profile's
 * script. Two watches feed it: one on the scripts, which rebuilds the cards, and one on the
 * profile's script id, which only moves the radio marks. They may report in either order, as
 * rebuild() reads the last known choice and the choice handler goes through the rows that exist. A
 * press changes the stored profile, and the new mark comes back through the second watch.
 */
#include "views/profiles/overwrite/script_content.h"

#include "common/error_sink.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "providers/database/profiles.h"
#include "providers/database/scripts.h"
#include "providers/derived/run_derived.h"
#include "views/config/scripts_view.h"
#include "widgets/card.h"
#include "widgets/list_tile.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr double kScriptCardRadius = 18;
constexpr int kScriptRadioSide = 24;

}  // namespace

ScriptContent::ScriptContent(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const auto& l = currentAppLocalizations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new InfoHeader(Info{l.overrideScript(), {}}));
    rowsHost_ = new QWidget;
    auto* rows = new QVBoxLayout(rowsHost_);
    rows->setContentsMargins(SpacingTokens::l, 0, SpacingTokens::l, 0);
    rows->setSpacing(SpacingTokens::s);
    column->addWidget(rowsHost_);
    column->addSpacing(SpacingTokens::xs);
    entry_ = new MoreActionButton(l.goToConfigureScript(), [this] { openScripts(); });
    column->addWidget(entry_);
    column->addStretch(1);

    container_.watch(this, scriptsProvider, [this](const AsyncValue<std::vector<Script>>& value) {
        auto scripts = value.valueOr({});
        // An unchanged list keeps its cards. While there are no rows the rebuild still runs, which
        // also hides the host when the list is empty.
        if (scripts == scripts_ && !rows_.empty()) return;
        scripts_ = std::move(scripts);
        rebuild();
    });
    followProfile();
}

bool ScriptContent::event(QEvent* event) {
    // The profile comes from above, so it is known once the editor is placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followProfile();
    return QWidget::event(event);
}

void ScriptContent::followProfile() {
    const auto id = ProfileIdProvider::of(this);
    // Show events come repeatedly; stopping at a known id keeps them from adding further watches.
    if (!id || id == profileId_) return;
    profileId_ = id;
    container_.watch(this,
                     select(profileProvider(std::optional<std::int64_t>(*id)),
                            [](const std::optional<Profile>& profile) {
                                return profile ? profile->scriptId : std::optional<std::int64_t>();
                            }),
                     [this, id](const std::optional<std::int64_t>& scriptId) {
                         // The watch for an earlier profile is tied to this widget too and can
                         // still report. After a move from profile 1 to 2, answers for 1 are
                         // dropped here.
                         if (profileId_ != id) return;
                         chosen_ = scriptId;
                         for (std::size_t i = 0; i < rows_.size() && i < scripts_.size(); ++i)
                             rows_[i].radio->setValue(chosen_ == scripts_[i].id);
                     });
}

CommonCard* ScriptContent::card(int index) const {
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].card : nullptr;
}

CommonRadio* ScriptContent::radio(int index) const {
    return index >= 0 && index < rowCount() ? rows_[std::size_t(index)].radio : nullptr;
}

void ScriptContent::rebuild() {
    // deleteLater() waits for the event loop, so the old cards are hidden at once and do not show
    // beside the new ones.
    for (const Row& row : rows_) {
        row.card->hide();
        row.card->deleteLater();
    }
    rows_.clear();
    for (const Script& script : scripts_) {
        const std::int64_t id = script.id;
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(SpacingTokens::l, SpacingTokens::m, SpacingTokens::l, SpacingTokens::m);
        line->setSpacing(SpacingTokens::m);
        auto* radio = new CommonRadio(chosen_ == id);
        radio->setTapTargetSize(QSize(kScriptRadioSide, kScriptRadioSide));
        // The requested value is ignored: the radio and its card both lead to handleChange(),
        // which decides between choosing and clearing.
        connect(radio, &ToggleButton::valueRequested, this, [this, id](bool) { handleChange(id); });
        line->addWidget(radio);
        line->addWidget(new TileText(QString::fromStdString(script.label), currentTheme().text.bodyLarge), 1,
                        Qt::AlignVCenter);
        CommonCardOptions options;
        options.type = CommonCardType::filled;
        options.radius = kScriptCardRadius;
        options.onPressed = [this, id] { handleChange(id); };
        auto* card = new CommonCard(holder, std::move(options));
        rowsHost_->layout()->addWidget(card);
        // Rows are added in the order of scripts_, and the choice handler relies on both having
        // the same index.
        rows_.push_back({card, radio});
    }
    rowsHost_->setVisible(!rows_.empty());
}

void ScriptContent::handleChange(std::int64_t scriptId) {
    if (!profileId_) return;
    guarded("ScriptContent.handleChange", [&] {
        // Compares with the stored id, not with chosen_. If 5 is stored, pressing 5 clears the
        // choice and pressing 7 stores 7.
        container_.holder(profilesProvider).updateProfile(*profileId_, [scriptId](const Profile& profile) {
            return copyWith(profile, [scriptId](Profile& p) {
                p.scriptId = p.scriptId == scriptId ? std::nullopt : std::optional<std::int64_t>(scriptId);
            });
        });
    });
}

void ScriptContent::openScripts() {
    (void)BaseNavigator::push<QVariant>(this, new ScriptsView(container_));
}

}  // namespace tessarin
