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

static int CALLBACK FaceFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// Whether a font family of that name is installed.
static bool FaceInstalled(const char* face) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return true;  // as if it were: the request stays as it was
  LOGFONTA wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExA(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  DeleteDC(dc);
  return found;
}

// An installed face is asked for in the default character set, so that the
// mapper takes that face. A face that names no installed font ("_sans" is no
// font at all) leaves the choice to the mapper, which would otherwise pick a
// font of the ANSI code page's character set: on a Western code page one
// without any East Asian glyph, so the caption showed as empty boxes. Given
// the language's character set, it picks a font that has its letters,
// whatever the code page.
HFONT CreateButtonFont(int32_t dpi) {
  const char* code = GetUILanguageCode();
  ButtonFont font = ChooseButtonFont(code, dpi);
  BYTE charset = FaceInstalled(font.face) ? DEFAULT_CHARSET : CharsetForLanguage(code);
  return CreateFontA(font.height, 0, 0, 0, FW_BOLD, 0, 0, 0, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, font.face);
}
