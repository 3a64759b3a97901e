// Defaults for the sanitizer runtimes, read at start-up when a sanitizer is
// built in (and ignored otherwise), so a test run directly behaves as under
// ctest. Findings already end the process: -fno-sanitize-recover=all for
// undefined behaviour, exit status 66 for the thread sanitizer.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:strict_string_checks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
