// The library's own start-up routine for the GNU toolchain, which links no C
// run-time: the library needs nothing of one, and so imports nothing beyond
// the system's own DLLs. It does what a run-time's start-up routine does for
// DllMain: a failed attach is followed at once by a detach. (The platform's
// own compiler links its run-time's routine instead, which behaves the same.)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  BOOL ok = DllMain(instance, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH && !ok) DllMain(instance, DLL_PROCESS_DETACH, reserved);
  return ok;
}
