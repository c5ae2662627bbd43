#pragma once

// The configuration the core would get for one profile, read-only: the
// profile after its override, merged with the user's core settings.

#include "models/profile.h"

#include <QWidget>

namespace tessarin {

class EditorPage;
class StateContainer;

class PreviewProfileView final : public QWidget {
    Q_OBJECT
public:
    PreviewProfileView(StateContainer& container, Profile profile, QWidget* parent = nullptr);

    [[nodiscard]] EditorPage* editor() const { return editor_; }
    // Whether the configuration has come in (empty after a failure).
    [[nodiscard]] bool isLoaded() const { return loaded_; }

signals:
    void loaded();

private:
    Profile profile_;
    EditorPage* editor_;
    bool loaded_ = false;
};

}  // namespace tessarin
