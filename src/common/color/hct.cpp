#include "common/color/hct.h"

#include "common/color/cam16.h"
#include "common/color/hct_solver.h"

namespace tessarin::color {

Hct::Hct(Argb argb) : argb_(argb | 0xFF000000u) {
    const Cam16 cam = Cam16::fromArgb(argb_);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb_);
}

Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveHctToArgb(hue, chroma, tone)); }

Hct Hct::fromArgb(Argb argb) { return Hct(argb); }

}  // namespace tessarin::color
