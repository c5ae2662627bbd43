#pragma once

// Fold regions of the code editor: by indentation for YAML, by brackets for
// JavaScript and JSON. A region is the run of blocks that folding a start
// block hides.

#include "enum/enums.h"

#include <optional>

class QTextDocument;
class QTextBlock;

namespace tessarin {

struct FoldRegion {
    int first = 0;  // the first hidden block
    int last = 0;   // the last hidden block
    bool operator==(const FoldRegion&) const = default;
};

// Cheap: whether the block can start a region (the gutter asks per line).
[[nodiscard]] bool isFoldStart(const QTextDocument& document, int block, Language language);
// The region the block starts; none when it starts none.
[[nodiscard]] std::optional<FoldRegion> foldRegion(const QTextDocument& document, int block, Language language);
// Whether the block's region is hidden now.
[[nodiscard]] bool isFolded(const QTextDocument& document, int block);
// Hides the region, or shows it when hidden; false when there is none.
bool toggleFold(QTextDocument& document, int block, Language language);
// The block itself when shown, else the first shown block after its folded
// run (invalid when the run reaches the end), found in one look-up.
[[nodiscard]] QTextBlock shownFrom(QTextBlock block);
// Shows the folded run of blocks the block lies in; false when it is shown.
bool unfoldAt(QTextDocument& document, int block);

}  // namespace tessarin
