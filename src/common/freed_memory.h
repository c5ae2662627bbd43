#pragma once

// Memory a large piece of work freed (a profile parsed, every proxy of a
// big answer decoded) stays in the allocator's arenas, resident, until it
// is trimmed. Under AddressSanitizer its own allocator holds the memory,
// and trimming glibc's idle arenas there crashed a test run.

#include "common/sanitizer.h"

#include <QThreadPool>

#include <malloc.h>

namespace tessarin {

// Returns what every arena holds free to the system, on a pool thread: the
// trim takes each arena's lock in turn and should not hold the UI thread.
inline void trimFreedMemoryLater() {
#if !TESSARIN_ASAN
    QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
#endif
}

}  // namespace tessarin
