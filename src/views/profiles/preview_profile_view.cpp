/*
 * Shows a profile's computed configuration as YAML in a read-only editor. The page opens at once
 * without content, asks the setup action for the text after the constructor is done, then gives
 * the editor new parameters and emits loaded().
 */
#include "views/profiles/preview_profile_view.h"

#include "pages/editor_page.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/global_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Used for both the empty and the filled state, so the title and the restrictions stay the same
// when the content arrives.
EditorPageParams previewParams(const Profile& profile, std::optional<QString> content) {
    EditorPageParams p;
    p.title = QString::fromStdString(profile.realLabel());
    p.content = std::move(content);
    p.languages = {Language::yaml};
    p.allowImport = false;
    p.titleEditable = false;
    return p;  // no save callback: read-only
}

}  // namespace

PreviewProfileView::PreviewProfileView(StateContainer& container, Profile profile, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)) {
    EditorPageServices services;
    services.notice = [](const QString& text) { globalState().showNotifier(text.toStdString()); };
    editor_ = new EditorPage(previewParams(profile_, std::nullopt), std::move(services));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);

    // The work may outlast the page or the container, so both are held weakly and checked before
    // use.
    QPointer<PreviewProfileView> self(this);
    QPointer<StateContainer> alive(&container);
    const std::int64_t id = profile_.id;
    auto compute = [self, alive, id] {
        if (!self || !alive) return;
        // The action shows a failure as a notice and gives "".
        alive->holder(setupActionProvider)
            .getProfileWithId(id)
            .then(QCoreApplication::instance(), [self](QFuture<std::string> done) {
                // result() throws again what the computation threw. The text is then empty, and
                // the page still counts as loaded.
                std::string text;
                try {
                    text = done.result();
                } catch (...) {
                    text.clear();
                }
                if (!self) return;
                self->editor_->setParams(previewParams(self->profile_, QString::fromStdString(text)));
                // Set before the signal, so a slot that asks isLoaded() gets true.
                self->loaded_ = true;
                emit self->loaded();
            });
    };
    // Without a frame service the queued call still waits for the event loop, which leaves the
    // creator time to connect to loaded().
    if (FrameTasks* frames = container.read(servicesProvider)->frames) frames->afterNextFrame(compute);
    else QMetaObject::invokeMethod(this, compute, Qt::QueuedConnection);
}

}  // namespace tessarin
