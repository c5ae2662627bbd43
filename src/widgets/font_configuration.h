#pragma once

namespace tessarin {

// The font configuration (every configuration file and the font caches) is
// read once per process, by whoever first asks for a font. Started on a
// thread of its own at the top of main, it is read while the application
// object connects to the display, not later on the way to the first frame.
void startReadingFontConfiguration();

// Returns once that read is over; at once when none was started.
void awaitFontConfiguration();

}  // namespace tessarin
