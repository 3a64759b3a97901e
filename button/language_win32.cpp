// The user's interface language read from the platform, and the button's font.
#include "language.h"

#include <string.h>

#include "../module/module.h"

typedef LANGID(WINAPI* GetUserDefaultUILanguageFn)();
static_assert(sizeof(OSVERSIONINFOA) == 148, "version record");

// The interface language function, looked up once at attach, where the
// loader lock is held already: loading "kernel32.dll" for every font would
// take that lock on the way of every paint of a subclassed window (a
// thread that holds it, in its own library's entry, and sends to the window
// would wait for the paint, and the paint for it). The function itself is
// called for every font, so a change of the language still reaches the next
// one. Null where the platform has none.
static GetUserDefaultUILanguageFn uiLanguage;  // attach

void FindUILanguage() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  uiLanguage = kernel ? ProcAs<GetUserDefaultUILanguageFn>(GetProcAddress(kernel, "GetUserDefaultUILanguage")) : nullptr;
}

const char* GetUILanguageCode() {
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  LANGID langId;
  if (GetVersionExA(&version) && HasUILanguage(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion)) {
    GetUserDefaultUILanguageFn get = uiLanguage;
    if (!get) return nullptr;
    langId = static_cast<LANGID>(get() & 0xFFFF);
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

// Whether each face is installed, found out once per process: the
// enumeration costs as much as a tenth of a caption's drawing (measured under
// Wine: 8 to 14 µs a call), and fonts are seldom installed while a program
// runs. Two slots, one for each face the button uses; two threads that ask
// at once may both enumerate, and find the same.
struct FaceState {
  void* volatile face;  // the face's name, as ChooseButtonFont gives it
  volatile LONG state;  // 0 not known yet, 1 installed, 2 not installed
};
static FaceState faceStates[2];

static bool FaceInstalledOnce(const char* face) {
  void* key = const_cast<char*>(face);
  for (FaceState& f : faceStates)
    if (f.face == key && f.state) return f.state == 1;
  bool installed = FaceInstalled(face);
  for (FaceState& f : faceStates) {
    void* there = InterlockedCompareExchangePointer(&f.face, key, nullptr);
    if (!there || there == key) {
      InterlockedExchange(&f.state, installed ? 1 : 2);
      break;
    }
  }
  return installed;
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
  BYTE charset = FaceInstalledOnce(font.face) ? DEFAULT_CHARSET : CharsetForLanguage(code);
  return CreateFontA(font.height, 0, 0, 0, FW_BOLD, 0, 0, 0, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, font.face);
}
