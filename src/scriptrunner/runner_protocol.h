#pragma once

// What the script runner and the application say to each other. The
// application starts the runner with three arguments (memory limit in bytes,
// engine stack limit in bytes, time limit in milliseconds), writes the program
// text to its standard input and closes it. The runner answers on standard
// output with one status word on the first line and, for "result" and
// "error", a payload after it, then exits with code 0. Anything else (no
// status, another exit code, a signal) is a failure of the runner itself.

namespace tessarin::scriptrunner {

inline constexpr char kStatusResult[] = "result";    // payload: the result as JSON text
inline constexpr char kStatusError[] = "error";      // payload: the error text
inline constexpr char kStatusTimeout[] = "timeout";  // the time limit was reached
inline constexpr char kStatusMemory[] = "memory";    // the memory limit was reached

}  // namespace tessarin::scriptrunner
