#pragma once

// Contrast ratios between tones (1 to 21, as WCAG defines them) and the
// tones that reach a ratio against another.
namespace tessarin::color::contrast {

[[nodiscard]] double ratioOfTones(double toneA, double toneB);
// The lightest / darkest tone reaching the ratio against `tone`, or -1 when none does.
[[nodiscard]] double lighter(double tone, double ratio);
[[nodiscard]] double darker(double tone, double ratio);
// As above, but 100 / 0 when the ratio cannot be reached.
[[nodiscard]] double lighterUnsafe(double tone, double ratio);
[[nodiscard]] double darkerUnsafe(double tone, double ratio);

}  // namespace tessarin::color::contrast
