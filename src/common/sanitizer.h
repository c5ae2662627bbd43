#pragma once

// TESSARIN_ASAN is 1 in a build under AddressSanitizer, whichever compiler:
// GCC names it with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TESSARIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARIN_ASAN 1
#endif
#endif
#ifndef TESSARIN_ASAN
#define TESSARIN_ASAN 0
#endif
