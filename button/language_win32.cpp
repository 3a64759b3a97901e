// The user's interface language read from the platform, and the button's font.
#include "language.h"

#include <string.h>

#include "../module/module.h"

typedef LANGID(WINAPI* GetUserDefaultUILanguageFn)();
static_assert(sizeof(OSVERSIONINFOA) == 148, "version record");

const char* GetUILanguageCode() {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  LANGID langId;
  if (GetVersionExA(&version) && HasUILanguage(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion)) {
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel) return nullptr;
    GetUserDefaultUILanguageFn get =
        ProcAs<GetUserDefaultUILanguageFn>(GetProcAddress(kernel, "GetUserDefaultUILanguage"));
    if (!get) {
      FreeLibrary(kernel);
      return nullptr;
    }
    langId = static_cast<LANGID>(get() & 0xFFFF);
    FreeLibrary(kernel);
  } else {
    langId = GetSystemDefaultLangID();
  }
  return LanguageCodeFromLangId(langId);
}

HFONT CreateButtonFont(int32_t dpi) {
  ButtonFont font = ChooseButtonFont(GetUILanguageCode(), dpi);
  return CreateFontA(font.height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, font.face);
}
