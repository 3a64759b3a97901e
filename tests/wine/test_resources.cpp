// The library's resources read back from the built file: every language
// entry of the menu and the strings against the texts written out below, the
// six bitmaps pixel by pixel, the manifest, and what the platform's loader
// hands out when a thread asks in a given language.
//
// The expected texts are UTF-8 here and compared as UTF-16, as the image
// stores them; the 0x0411 ellipsis is written as its bytes so that three full
// stops cannot slip in unnoticed.
#include "pe_read.h"
#include "testlib.h"

#include <ctype.h>

namespace {

// ---- what the file must hold ----------------------------------------------

const WORD kLanguages[] = {0x0404, 0x0407, 0x0409, 0x040C, 0x0410, 0x0411,
                           0x0412, 0x0413, 0x0416, 0x0804, 0x0816, 0x0C0A};
const int kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

const WORD kMenuId = 400;
enum { kMenuItems = 7, kStrings = 6, kFirstString = 300 };
// Menu positions: pause/resume, separator, choose window, toggle window, stop
// screen sharing, separator, help.
const WORD kItemIds[kMenuItems] = {21004, 0, 21002, 21006, 21001, 0, 21000};

struct Texts {
  const char* popup;
  const char* items[kMenuItems];  // "" for the separators
  const char* strings[kStrings];  // ids 300 to 305
};

#define ELLIPSIS "\xE2\x80\xA6"  // U+2026

const Texts kChineseTaiwan = {
    "CT Systray",
    {" ", "", "選擇要共用的視窗...", " ", "停止螢幕共用", "", "說明..."},
    {"暫停並註解", "繼續共用", "停止共用此視窗", "開始共用此視窗", "停止共用", "開始共用"}};
const Texts kGerman = {
    "German Systray",
    {" ", "", "Freizugebendes Fenster wählen...", " ", "Bildschirmfreigabe beenden", "", "Hilfe ..."},
    {"Vorübergehend unterbrechen und mit Anmerkungen versehen", "Freigabe fortsetzen",
     "Freigabe dieses Fensters beenden", "Freigabe dieses Fensters starten", "Freigabe beenden",
     "Freigabe starten"}};
const Texts kEnglish = {
    "English Systray",
    {" ", "", "Choose Window to Share...", " ", "Stop Screen Sharing", "", "Help ..."},
    {"Pause And Annotate", "Resume Sharing", "Stop Sharing this Window", "Start Sharing this Window",
     "Stop Sharing", "Start Sharing"}};
const Texts kFrench = {
    "French Systray",
    {" ", "", "Choisissez la fenêtre à partager...", " ", "Arrêter le partage d'écran", "", "Aide..."},
    {"Mettre en pause et annoter", "Reprendre le partage", "Arrêter le partage de cette fenêtre",
     "Démarrer le partage de cette fenêtre", "Arrêter le partage", "Démarrer le partage"}};
const Texts kItalian = {
    "Italian Systray",
    {" ", "", "Scegli finestra da condividere...", " ", "Interrompi condivisione schermo", "", "Guida..."},
    {"Interrompi e annota", "Riprendi condivisione", "Interrompi condivisione della finestra",
     "Avvia condivisione della finestra", "Interrompi condivisione", "Avvia condivisione"}};
const Texts kJapanese = {
    "Japanese Systray",
    {"一時停止と注釈", "", "共有するウィンドウの選択" ELLIPSIS, "このウィンドウの共有の停止", "スクリーン共有の停止", "",
     "ヘルプ..."},
    {"一時停止と注釈", "共有の再開", "このウィンドウの共有の停止", "このウィンドウの共有を開始", "スクリーン共有の停止",
     "共有するウィンドウの選択" ELLIPSIS}};
const Texts kKorean = {
    "Korean Systray",
    {" ", "", "공유할 윈도우 선택...", " ", "화면 공유 중지", "", "도움말..."},
    {"일시 중지 및 주석 추가", "다시 공유", "이 윈도우 공유 중지", "이 윈도우 공유 시작", "화면 공유 중지", "공유 시작"}};
const Texts kDutch = {
    "Dutch Systray",
    {" ", "", "Te delen venster kiezen...", " ", "Delen hervatten", "", "Help ..."},
    {"Onderbreken en annoteren", "Delen hervatten", "Het delen van dit venster stoppen",
     "Het delen van dit venster starten", "Delen stoppen", "Delen starten"}};
// Brazil and Portugal carry the same texts.
const Texts kPortuguese = {
    "Portuguese Systray",
    {" ", "", "Escolher janela para compartilhar...", " ", "Parar o controle", "", "Ajuda..."},
    {"Pausar e Anotar", "Continuar compartilhamento", "Parar compartilhamento desta janela",
     "Iniciar compartilhamento desta janela", "Parar compartilhamento", "Iniciar compartilhamento"}};
const Texts kChineseChina = {
    "CS Systray",
    {" ", "", "选择要共享的窗口...", " ", "停止屏幕共享", "", "帮助..."},
    {"暂停并加注", "继续共享", "停止共享此窗口", "开始共享此窗口", "停止共享", "开始共享"}};
const Texts kSpanish = {
    "Spanish Systray",
    {" ", "", "Elegir ventana para compartir...", " ", "Dejar de compartir pantalla", "", "Ayuda..."},
    {"Poner en pausa y anotar", "Reanudar uso compartido", "Dejar de compartir esta ventana",
     "Empezar a compartir esta ventana", "Dejar de compartir", "Empezar a compartir"}};

struct LanguageRow {
  WORD lang;
  const Texts* texts;
};
const LanguageRow kTexts[] = {
    {0x0404, &kChineseTaiwan}, {0x0407, &kGerman},  {0x0409, &kEnglish},     {0x040C, &kFrench},
    {0x0410, &kItalian},       {0x0411, &kJapanese}, {0x0412, &kKorean},      {0x0413, &kDutch},
    {0x0416, &kPortuguese},    {0x0804, &kChineseChina}, {0x0816, &kPortuguese}, {0x0C0A, &kSpanish},
};
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kLanguages / sizeof kLanguages[0], "one row a language");

struct BitmapRow {
  WORD id;
  LONG width;
};
const BitmapRow kBitmaps[] = {{202, 1}, {203, 1}, {204, 6}, {205, 6}, {206, 19}, {207, 19}};
const LONG kBitmapHeight = 18;

// The two looks of the button. Colours are 0xRRGGBB; 0 where the look names none.
struct Look {
  const char* name;
  WORD fill, left, arrow;
  DWORD border, highlight, top, bottom, light;
  DWORD edgeTop, edgeBottom;  // the left end's light inner edge
};
const Look kLooks[] = {
    {"start", 202, 204, 206, 0x508E5A, 0xCCE2CF, 0xB1D3B6, 0x5CA367, 0xC0DBC4, 0, 0},
    {"stop", 203, 205, 207, 0xB12803, 0xFFD8D7, 0xFF8E78, 0xDD0C0A, 0xFF8E8E, 0xFFE3E3, 0xFF8E8E},
};
const DWORD kWhite = 0xFFFFFF;
// The drop-down triangle: rows from the top, widths, centred on one column.
const int kTriangleRows[] = {7, 8, 9, 10};
const int kTriangleWidths[] = {7, 5, 3, 1};
const int kTriangleCentre = 9;

// ---- helpers ----------------------------------------------------------------

// UTF-8 to UTF-16; an empty result on failure (which no expected text gives).
void Wide(const char* utf8, WCHAR* out, int size) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, size) == 0) out[0] = 0;
}

// UTF-16 of a given length back to UTF-8, for failure messages.
const char* Narrow(const WCHAR* text, int length, char* out, int size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, out, size - 1, NULL, NULL);
  out[n > 0 ? n : 0] = 0;
  return out;
}

// Compares a counted UTF-16 text with an expected UTF-8 text.
bool SameText(const WCHAR* got, int length, const char* want, const char* file, int line, const char* what) {
  WCHAR wide[512];
  Wide(want, wide, 512);
  if (length == lstrlenW(wide) && memcmp(got, wide, length * sizeof(WCHAR)) == 0) return true;
  char shown[1024];
  testlib::ReportFailure(file, line, "%s: got \"%s\" (%d units), want \"%s\"", what, Narrow(got, length, shown, 1024),
                         length, want);
  return false;
}
#define CHECK_TEXT(got, length, want, what) SameText((got), (length), (want), __FILE__, __LINE__, (what))

HMODULE OpenLibrary(bool asData) {
  char path[MAX_PATH];
  LibraryPath(path, sizeof path);
  HMODULE m = asData ? LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE) : LoadLibraryA(path);
  if (!m) testlib::Out("  cannot load %s (error %lu)\n", path, GetLastError());
  return m;
}

// One resource entry in one language, exactly: no fallback.
struct Blob {
  const BYTE* data;
  DWORD size;
};

Blob ReadResource(HMODULE m, LPCSTR type, WORD id, WORD lang) {
  Blob b = {NULL, 0};
  HRSRC r = FindResourceExA(m, type, MAKEINTRESOURCEA(id), lang);
  if (!r) return b;
  HGLOBAL g = LoadResource(m, r);
  b.data = g ? static_cast<const BYTE*>(LockResource(g)) : NULL;
  b.size = b.data ? SizeofResource(m, r) : 0;
  return b;
}

// The string table block that holds `id` (16 ids a block).
struct StringBlock {
  const WCHAR* text[16];
  int length[16];
  bool ok;  // the block parsed within its size
};

StringBlock ParseStringBlock(Blob b) {
  StringBlock s = {};
  DWORD at = 0;
  for (int i = 0; i < 16; ++i) {
    if (at + 2 > b.size) return s;
    WORD n = *reinterpret_cast<const WORD*>(b.data + at);
    at += 2;
    if (at + n * 2u > b.size) return s;
    s.text[i] = reinterpret_cast<const WCHAR*>(b.data + at);
    s.length[i] = n;
    at += n * 2u;
  }
  s.ok = true;
  return s;
}

// A standard menu template: its top-level entries and the items of the first
// popup, as stored.
struct MenuEntry {
  WORD flags;
  WORD id;
  const WCHAR* text;
  int length;
};
struct MenuTemplate {
  WORD version, headerSize;
  int topCount;     // top-level entries
  MenuEntry popup;  // the first top-level entry
  int itemCount;    // entries of the first popup
  MenuEntry items[16];
  DWORD used;       // bytes consumed
  bool ok;
};

bool ReadMenuText(Blob b, DWORD* at, MenuEntry* e) {
  const WCHAR* start = reinterpret_cast<const WCHAR*>(b.data + *at);
  for (int n = 0;; ++n) {
    if (*at + 2 > b.size) return false;
    WCHAR c = *reinterpret_cast<const WCHAR*>(b.data + *at);
    *at += 2;
    if (c == 0) {
      e->text = start;
      e->length = n;
      return true;
    }
  }
}

// One entry: popups have no id. Returns false when the template runs short.
bool ReadMenuEntry(Blob b, DWORD* at, MenuEntry* e) {
  if (*at + 2 > b.size) return false;
  e->flags = *reinterpret_cast<const WORD*>(b.data + *at);
  *at += 2;
  e->id = 0;
  if (!(e->flags & MF_POPUP)) {
    if (*at + 2 > b.size) return false;
    e->id = *reinterpret_cast<const WORD*>(b.data + *at);
    *at += 2;
  }
  return ReadMenuText(b, at, e);
}

// Walks the whole template, nested popups included, so that whatever follows
// the first popup is counted too.
bool SkipMenuLevel(Blob b, DWORD* at, int depth) {
  if (depth > 8) return false;
  for (;;) {
    MenuEntry e;
    if (!ReadMenuEntry(b, at, &e)) return false;
    if ((e.flags & MF_POPUP) && !SkipMenuLevel(b, at, depth + 1)) return false;
    if (e.flags & MF_END) return true;
  }
}

MenuTemplate ParseMenu(Blob b) {
  MenuTemplate t = {};
  if (b.size < 4) return t;
  t.version = *reinterpret_cast<const WORD*>(b.data);
  t.headerSize = *reinterpret_cast<const WORD*>(b.data + 2);
  DWORD at = 4 + t.headerSize;
  for (;;) {
    MenuEntry top;
    if (!ReadMenuEntry(b, &at, &top)) return t;
    if (t.topCount++ == 0) {
      t.popup = top;
      if (top.flags & MF_POPUP) {
        for (;;) {
          MenuEntry item;
          if (!ReadMenuEntry(b, &at, &item)) return t;
          if (item.flags & MF_POPUP) {
            if (!SkipMenuLevel(b, &at, 1)) return t;
          }
          if (t.itemCount < 16) t.items[t.itemCount] = item;
          ++t.itemCount;
          if (item.flags & MF_END) break;
        }
      }
    } else if ((top.flags & MF_POPUP) && !SkipMenuLevel(b, &at, 1)) {
      return t;
    }
    if (top.flags & MF_END) break;
  }
  t.used = at;
  t.ok = true;
  return t;
}

// A packed DIB (what an RT_BITMAP resource holds).
struct Dib {
  const BITMAPINFOHEADER* header;
  const BYTE* bits;
  int width, height, stride;
  bool ok;
};

Dib ReadDib(Blob b) {
  Dib d = {};
  if (!b.data || b.size < sizeof(BITMAPINFOHEADER)) return d;
  d.header = reinterpret_cast<const BITMAPINFOHEADER*>(b.data);
  d.width = d.header->biWidth;
  d.height = d.header->biHeight;
  d.stride = (d.width * 3 + 3) & ~3;
  d.bits = b.data + d.header->biSize;
  d.ok = d.header->biSize == sizeof(BITMAPINFOHEADER) && d.header->biBitCount == 24 && d.width > 0 &&
         d.height > 0 && d.header->biSize + static_cast<DWORD>(d.stride) * d.height <= b.size;
  return d;
}

// 0xRRGGBB of a pixel, y counted from the top (the rows are stored bottom-up).
DWORD PixelAt(const Dib& d, int x, int y) {
  const BYTE* p = d.bits + (d.height - 1 - y) * d.stride + x * 3;
  return (DWORD)p[2] << 16 | (DWORD)p[1] << 8 | p[0];
}

int Brightness(DWORD c) { return (int)(c >> 16 & 255) + (int)(c >> 8 & 255) + (int)(c & 255); }

// `what` names the bitmap in the message.
#define CHECK_PIXEL(dib, x, y, want)                                                              \
  do {                                                                                            \
    DWORD got_ = PixelAt((dib), (x), (y)), want_ = (want);                                        \
    CHECK_MSG(got_ == want_, "%s (%d,%d): #%06lX, want #%06lX", what, (int)(x), (int)(y), got_, want_); \
  } while (0)

bool InTriangle(int x, int y) {
  for (int i = 0; i < 4; ++i)
    if (y == kTriangleRows[i])
      return x >= kTriangleCentre - kTriangleWidths[i] / 2 && x <= kTriangleCentre + kTriangleWidths[i] / 2;
  return false;
}

Dib LookBitmap(HMODULE m, WORD id) { return ReadDib(ReadResource(m, RT_BITMAP, id, 0x0409)); }

// ---- enumeration --------------------------------------------------------------

struct IdList {
  WORD ids[64];
  int count;
  bool named;  // an entry with a string name turned up
};

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR param) {
  IdList* list = reinterpret_cast<IdList*>(param);
  if (!IS_INTRESOURCE(type)) list->named = true;
  else if (list->count < 64) list->ids[list->count++] = (WORD)(ULONG_PTR)type;
  return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  IdList* list = reinterpret_cast<IdList*>(param);
  if (!IS_INTRESOURCE(name)) list->named = true;
  else if (list->count < 64) list->ids[list->count++] = (WORD)(ULONG_PTR)name;
  return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR param) {
  IdList* list = reinterpret_cast<IdList*>(param);
  if (list->count < 64) list->ids[list->count++] = lang;
  return TRUE;
}

// Whether the list holds exactly these values, in any order, each once.
bool SameSet(const IdList& got, const WORD* want, int n, const char* what, const char* file, int line) {
  bool ok = !got.named && got.count == n;
  for (int i = 0; ok && i < n; ++i) {
    int found = 0;
    for (int j = 0; j < got.count; ++j) found += got.ids[j] == want[i];
    ok = found == 1;
  }
  if (ok) return true;
  char list[512] = "";
  size_t used = 0;
  for (int j = 0; j < got.count; ++j) used += snprintf(list + used, sizeof list - used, " 0x%04X", got.ids[j]);
  testlib::ReportFailure(file, line, "%s: got {%s%s } (%d), want %d entries", what, list,
                         got.named ? " +named" : "", got.count, n);
  return false;
}
#define CHECK_SET(got, want, n, what) SameSet((got), (want), (n), (what), __FILE__, __LINE__)

// Runs with this thread asking for `lang`, and gives the thread its locale back.
struct ThreadLanguage {
  LCID saved;
  explicit ThreadLanguage(WORD lang) : saved(GetThreadLocale()) {
    SetThreadLocale(MAKELCID(lang, SORT_DEFAULT));
    SetThreadUILanguage(lang);  // what the platform's loader follows; Wine ignores it
  }
  ~ThreadLanguage() {
    SetThreadLocale(saved);
    SetThreadUILanguage(LANGIDFROMLCID(saved));
  }
};

}  // namespace

// ---- the file's resource directory ----------------------------------------------

TEST_CASE(resource_types_and_ids_are_exactly_the_library_s) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  IdList types = {};
  EnumResourceTypesA(m, CollectType, reinterpret_cast<LONG_PTR>(&types));
  const WORD wantTypes[] = {(WORD)(ULONG_PTR)RT_BITMAP, (WORD)(ULONG_PTR)RT_MENU, (WORD)(ULONG_PTR)RT_STRING,
                            (WORD)(ULONG_PTR)RT_MANIFEST};
  CHECK_SET(types, wantTypes, 4, "resource types");

  struct NameRow {
    LPCSTR type;
    const char* what;
    WORD ids[6];
    int count;
  };
  // Strings 300 to 305 live in blocks 19 (288 to 303) and 20 (304 to 319).
  const NameRow rows[] = {
      {RT_BITMAP, "bitmaps", {202, 203, 204, 205, 206, 207}, 6},
      {RT_MENU, "menus", {kMenuId}, 1},
      {RT_STRING, "string blocks", {19, 20}, 2},
      {RT_MANIFEST, "manifests", {2}, 1},
  };
  for (const NameRow& row : rows) {
    IdList names = {};
    EnumResourceNamesA(m, row.type, CollectName, reinterpret_cast<LONG_PTR>(&names));
    CHECK_SET(names, row.ids, row.count, row.what);
  }
  FreeLibrary(m);
}

TEST_CASE(menu_and_strings_in_twelve_languages_bitmaps_and_manifest_in_one) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  const WORD english[] = {0x0409};
  struct Row {
    LPCSTR type;
    WORD id;
    const WORD* langs;
    int count;
  };
  const Row rows[] = {
      {RT_MENU, kMenuId, kLanguages, kLanguageCount},
      {RT_STRING, 19, kLanguages, kLanguageCount},
      {RT_STRING, 20, kLanguages, kLanguageCount},
      {RT_BITMAP, 202, english, 1},
      {RT_BITMAP, 203, english, 1},
      {RT_BITMAP, 204, english, 1},
      {RT_BITMAP, 205, english, 1},
      {RT_BITMAP, 206, english, 1},
      {RT_BITMAP, 207, english, 1},
      {RT_MANIFEST, 2, english, 1},
  };
  for (const Row& row : rows) {
    IdList langs = {};
    EnumResourceLanguagesA(m, row.type, MAKEINTRESOURCEA(row.id), CollectLanguage, reinterpret_cast<LONG_PTR>(&langs));
    char what[64];
    snprintf(what, sizeof what, "languages of type %u id %u", (unsigned)(ULONG_PTR)row.type, row.id);
    CHECK_SET(langs, row.langs, row.count, what);
  }
  FreeLibrary(m);
}

// ---- texts, entry by entry ------------------------------------------------------

TEST_CASE(strings_300_to_305_in_every_language) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const LanguageRow& row : kTexts) {
    testlib::SetContext("lang 0x%04X", row.lang);
    StringBlock low = ParseStringBlock(ReadResource(m, RT_STRING, 19, row.lang));
    StringBlock high = ParseStringBlock(ReadResource(m, RT_STRING, 20, row.lang));
    if (!CHECK(low.ok && high.ok)) continue;
    for (int i = 0; i < kStrings; ++i) {
      int id = kFirstString + i;
      const StringBlock& b = id < 304 ? low : high;
      int slot = id % 16;
      char what[32];
      snprintf(what, sizeof what, "string %d", id);
      CHECK_TEXT(b.text[slot], b.length[slot], row.texts->strings[i], what);
    }
    // Nothing else in the two blocks: 288 to 299 and 306 to 319 are empty.
    for (int slot = 0; slot < 16; ++slot) {
      if (slot < 12) CHECK_MSG(low.length[slot] == 0, "string %d is not empty", 288 + slot);
      if (slot >= 2) CHECK_MSG(high.length[slot] == 0, "string %d is not empty", 304 + slot);
    }
  }
  FreeLibrary(m);
}

TEST_CASE(menu_template_in_every_language) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const LanguageRow& row : kTexts) {
    testlib::SetContext("lang 0x%04X", row.lang);
    Blob b = ReadResource(m, RT_MENU, kMenuId, row.lang);
    if (!CHECK(b.data)) continue;
    MenuTemplate t = ParseMenu(b);
    if (!CHECK(t.ok)) continue;
    // Standard template: version 0, no extra header.
    CHECK_EQ(t.version, 0);
    CHECK_EQ(t.headerSize, 0);
    // One popup, the only and so the last top-level entry.
    CHECK_EQ(t.topCount, 1);
    CHECK_EQ(t.popup.flags, (WORD)(MF_POPUP | MF_END));
    CHECK_TEXT(t.popup.text, t.popup.length, row.texts->popup, "popup title");
    // Nothing after the template but alignment padding.
    CHECK_MSG(b.size >= t.used && b.size - t.used < 4, "template uses %lu of %lu bytes", t.used, b.size);
    if (!CHECK_EQ(t.itemCount, kMenuItems)) continue;
    for (int i = 0; i < kMenuItems; ++i) {
      testlib::SetContext("lang 0x%04X position %d", row.lang, i + 1);
      const MenuEntry& e = t.items[i];
      WORD end = i == kMenuItems - 1 ? MF_END : 0;
      CHECK_EQ(e.id, kItemIds[i]);
      CHECK_EQ((WORD)(e.flags & MF_END), end);
      if (kItemIds[i] == 0) {
        // A separator: id 0 and no text (with or without the explicit flag).
        CHECK_EQ((WORD)(e.flags & ~(MF_END | MF_SEPARATOR)), 0);
        CHECK_EQ(e.length, 0);
      } else {
        // No grey, disabled, checked, popup or break flag on any item.
        CHECK_EQ((WORD)(e.flags & ~MF_END), 0);
        CHECK_TEXT(e.text, e.length, row.texts->items[i], "item text");
      }
    }
  }
  FreeLibrary(m);
}

TEST_CASE(portuguese_entries_are_identical) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  struct Row {
    LPCSTR type;
    WORD id;
  };
  const Row rows[] = {{RT_MENU, kMenuId}, {RT_STRING, 19}, {RT_STRING, 20}};
  for (const Row& row : rows) {
    testlib::SetContext("type %u id %u", (unsigned)(ULONG_PTR)row.type, row.id);
    Blob brazil = ReadResource(m, row.type, row.id, 0x0416);
    Blob portugal = ReadResource(m, row.type, row.id, 0x0816);
    REQUIRE(brazil.data && portugal.data);
    CHECK_EQ(brazil.size, portugal.size);
    CHECK(brazil.size == portugal.size && memcmp(brazil.data, portugal.data, brazil.size) == 0);
  }
  FreeLibrary(m);
}

// ---- bitmaps ----------------------------------------------------------------------

TEST_CASE(bitmaps_are_24_bit_bottom_up_18_high) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const BitmapRow& row : kBitmaps) {
    testlib::SetContext("bitmap %u", row.id);
    Blob b = ReadResource(m, RT_BITMAP, row.id, 0x0409);
    if (!CHECK(b.data && b.size >= sizeof(BITMAPINFOHEADER))) continue;
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(b.data);
    CHECK_EQ(h->biSize, (DWORD)sizeof(BITMAPINFOHEADER));
    CHECK_EQ(h->biWidth, row.width);
    CHECK_EQ(h->biHeight, kBitmapHeight);  // positive: bottom-up
    CHECK_EQ(h->biPlanes, 1);
    CHECK_EQ(h->biBitCount, 24);
    CHECK_EQ(h->biCompression, (DWORD)BI_RGB);
    CHECK_EQ(h->biClrUsed, 0u);
    CHECK(ReadDib(b).ok);
  }
  FreeLibrary(m);
}

TEST_CASE(fill_bitmaps_colours) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const Look& look : kLooks) {
    char what[32];
    snprintf(what, sizeof what, "%s fill", look.name);
    Dib d = LookBitmap(m, look.fill);
    testlib::SetContext("%s fill", look.name);
    if (!CHECK(d.ok && d.width == 1 && d.height == kBitmapHeight)) continue;
    CHECK_PIXEL(d, 0, 0, look.border);
    CHECK_PIXEL(d, 0, 1, look.highlight);
    CHECK_PIXEL(d, 0, 2, look.top);
    CHECK_PIXEL(d, 0, 15, look.bottom);
    CHECK_PIXEL(d, 0, 16, look.light);
    CHECK_PIXEL(d, 0, 17, look.border);
    // The gradient runs one way in each channel from row 2 to row 15.
    for (int shift = 0; shift <= 16; shift += 8) {
      int from = (int)(look.top >> shift & 255), to = (int)(look.bottom >> shift & 255);
      for (int y = 3; y <= 15; ++y) {
        int a = (int)(PixelAt(d, 0, y - 1) >> shift & 255), b = (int)(PixelAt(d, 0, y) >> shift & 255);
        testlib::SetContext("%s fill row %d channel %d", look.name, y, shift);
        CHECK(to <= from ? b <= a : b >= a);
      }
    }
  }
  FreeLibrary(m);
}

TEST_CASE(left_end_bitmaps_colours) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const Look& look : kLooks) {
    char what[32];
    snprintf(what, sizeof what, "%s left", look.name);
    Dib fill = LookBitmap(m, look.fill);
    Dib d = LookBitmap(m, look.left);
    testlib::SetContext("%s left", look.name);
    if (!CHECK(fill.ok && d.ok && d.width == 6 && d.height == kBitmapHeight)) continue;
    // The dark border down the left column, rounded off at both corners.
    for (int y = 1; y <= 16; ++y) CHECK_PIXEL(d, 0, y, look.border);
    testlib::SetContext("%s left corners", look.name);
    CHECK(PixelAt(d, 0, 0) != look.border);
    CHECK(PixelAt(d, 0, 17) != look.border);
    // The border along the top and bottom rows.
    for (int x = 1; x < 6; ++x) {
      CHECK_PIXEL(d, x, 0, look.border);
      CHECK_PIXEL(d, x, 17, look.border);
    }
    // A light inner edge in the second column.
    if (look.edgeTop) {
      CHECK_PIXEL(d, 1, 1, look.edgeTop);
      CHECK_PIXEL(d, 1, 16, look.edgeBottom);
    }
    for (int y = 2; y <= 15; ++y) {
      testlib::SetContext("%s left edge row %d", look.name, y);
      CHECK(Brightness(PixelAt(d, 1, y)) > Brightness(PixelAt(fill, 0, y)));
    }
    // Then the fill itself, so that the end joins the stretched middle.
    for (int x = 2; x < 6; ++x)
      for (int y = 0; y < kBitmapHeight; ++y) CHECK_PIXEL(d, x, y, PixelAt(fill, 0, y));
  }
  FreeLibrary(m);
}

TEST_CASE(arrow_bitmaps_colours_and_triangle) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  for (const Look& look : kLooks) {
    char what[32];
    snprintf(what, sizeof what, "%s arrow", look.name);
    Dib fill = LookBitmap(m, look.fill);
    Dib d = LookBitmap(m, look.arrow);
    testlib::SetContext("%s arrow", look.name);
    if (!CHECK(fill.ok && d.ok && d.width == 19 && d.height == kBitmapHeight)) continue;
    // White exactly on the triangle: 7, 5, 3, 1 pixels on rows 7 to 10,
    // centred on column 9, and nowhere else.
    for (int y = 0; y < kBitmapHeight; ++y)
      for (int x = 0; x < 19; ++x) {
        testlib::SetContext("%s arrow (%d,%d)", look.name, x, y);
        CHECK_EQ(PixelAt(d, x, y) == kWhite, InTriangle(x, y));
      }
    // The border along the top and bottom rows, rounded off at the right.
    for (int x = 0; x < 18; ++x) {
      CHECK_PIXEL(d, x, 0, look.border);
      CHECK_PIXEL(d, x, 17, look.border);
    }
    for (int y = 1; y <= 16; ++y) CHECK_PIXEL(d, 18, y, look.border);
    testlib::SetContext("%s arrow corners", look.name);
    CHECK(PixelAt(d, 18, 0) != look.border);
    CHECK(PixelAt(d, 18, 17) != look.border);
    for (int y = 1; y <= 16; ++y) {
      DWORD f = PixelAt(fill, 0, y);
      testlib::SetContext("%s arrow row %d", look.name, y);
      // A dark and a light column divide the arrow from the face.
      CHECK(Brightness(PixelAt(d, 0, y)) < Brightness(f));
      if (y >= 2 && y <= 15) {
        CHECK(Brightness(PixelAt(d, 1, y)) > Brightness(f));
        // The light inner edge before the right border.
        CHECK(Brightness(PixelAt(d, 17, y)) > Brightness(f));
      }
      // Between them the fill, under the triangle.
      for (int x = 2; x <= 16; ++x)
        if (!InTriangle(x, y)) CHECK_PIXEL(d, x, y, f);
    }
  }
  FreeLibrary(m);
}

// ---- manifest ---------------------------------------------------------------------

namespace {
// Reads name="value" pairs; returns the count, or -1 on anything else.
struct Attribute {
  char name[64], value[128];
};
int ReadAttributes(const char*& p, Attribute* out, int max) {
  int n = 0;
  for (;;) {
    const char* start = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '/' || *p == '>' || *p == 0) return n;
    if (p == start || n >= max) return -1;
    int len = 0;
    while ((isalnum((unsigned char)*p) || *p == ':' || *p == '_' || *p == '-') && len < 63) out[n].name[len++] = *p++;
    out[n].name[len] = 0;
    if (len == 0 || *p++ != '=') return -1;
    char quote = *p++;
    if (quote != '"' && quote != '\'') return -1;
    len = 0;
    while (*p && *p != quote && len < 127) out[n].value[len++] = *p++;
    out[n].value[len] = 0;
    if (*p++ != quote) return -1;
    ++n;
  }
}
}  // namespace

TEST_CASE(manifest_is_one_empty_assembly_element) {
  HMODULE m = OpenLibrary(true);
  REQUIRE(m);
  Blob b = ReadResource(m, RT_MANIFEST, 2, 0x0409);
  REQUIRE(b.data && b.size > 0 && b.size < 4096);
  char text[4096];
  memcpy(text, b.data, b.size);
  text[b.size] = 0;
  REQUIRE_EQ(strlen(text), (size_t)b.size);  // no NUL inside
  testlib::Out("  manifest: %s\n", text);

  // Two lines: exactly one CR LF and no other line break.
  const char* crlf = strstr(text, "\r\n");
  REQUIRE(crlf);
  int breaks = 0;
  for (const char* p = text; *p; ++p) breaks += *p == '\r' || *p == '\n';
  CHECK_EQ(breaks, 2);
  char first[512] = "";
  lstrcpynA(first, text, (int)(crlf - text) + 1 < 512 ? (int)(crlf - text) + 1 : 512);
  const char* second = crlf + 2;

  size_t n = strlen(first);
  CHECK_MSG(strncmp(first, "<?xml ", 6) == 0 && n > 8 && strcmp(first + n - 2, "?>") == 0,
            "first line is not an XML declaration: %s", first);

  // <assembly xmlns="..." manifestVersion="..."></assembly> or the same as
  // an empty-element tag; nothing before or after it.
  const char* p = second;
  REQUIRE(strncmp(p, "<assembly", 9) == 0);
  p += 9;
  Attribute attrs[8];
  int count = ReadAttributes(p, attrs, 8);
  REQUIRE(count >= 0);
  CHECK(strcmp(p, "/>") == 0 || strcmp(p, "></assembly>") == 0);
  CHECK_EQ(count, 2);
  int seen = 0;
  for (int i = 0; i < count; ++i) {
    if (strcmp(attrs[i].name, "xmlns") == 0) {
      CHECK_STREQ(attrs[i].value, "urn:schemas-microsoft-com:asm.v1");
      ++seen;
    } else if (strcmp(attrs[i].name, "manifestVersion") == 0) {
      CHECK_STREQ(attrs[i].value, "1.0");
      ++seen;
    } else {
      CHECK_MSG(false, "unexpected attribute %s", attrs[i].name);
    }
  }
  CHECK_EQ(seen, 2);
  FreeLibrary(m);
}

// ---- through the platform's loader ------------------------------------------------

// What the library gets when its thread asks by id alone, as it does: the
// entry of the thread's language, texts and menu alike.
TEST_CASE(loader_gives_each_thread_language_its_entry) {
  HMODULE m = OpenLibrary(false);
  REQUIRE(m);
  for (const LanguageRow& row : kTexts) {
    ThreadLanguage language(row.lang);
    testlib::SetContext("thread lang 0x%04X", row.lang);
    for (int i = 0; i < kStrings; ++i) {
      WCHAR buffer[128];
      int n = LoadStringW(m, kFirstString + i, buffer, 128);
      char what[32];
      snprintf(what, sizeof what, "LoadStringW %d", kFirstString + i);
      CHECK_TEXT(buffer, n, row.texts->strings[i], what);
    }
    HMENU menu = LoadMenuW(m, MAKEINTRESOURCEW(kMenuId));
    HMENU popup = menu ? GetSubMenu(menu, 0) : NULL;
    if (CHECK(popup) && CHECK_EQ(GetMenuItemCount(popup), kMenuItems)) {
      for (int i = 0; i < kMenuItems; ++i) {
        testlib::SetContext("thread lang 0x%04X menu position %d", row.lang, i + 1);
        WCHAR text[128] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 128;
        if (!CHECK(GetMenuItemInfoW(popup, i, TRUE, &info))) continue;
        CHECK_EQ(info.wID, (UINT)kItemIds[i]);
        if (kItemIds[i] == 0) {
          // The menu code itself marks separators grey and disabled.
          CHECK((info.fType & MFT_SEPARATOR) != 0);
        } else {
          CHECK_EQ(info.fState, 0u);  // enabled, not checked
          CHECK_EQ(info.fType, (UINT)MFT_STRING);
          CHECK_TEXT(text, (int)info.cch, row.texts->items[i], "menu text");
        }
      }
    }
    if (menu) DestroyMenu(menu);
  }
  FreeLibrary(m);
}

// The library loads its strings through the ANSI function: the thread's entry
// converted to the process's code page. Languages whose texts the code page
// cannot hold are left out (they turn into '?').
TEST_CASE(ansi_strings_follow_the_thread_language) {
  HMODULE m = OpenLibrary(false);
  REQUIRE(m);
  {
    ThreadLanguage german(0x0407);
    char text[128] = "";
    CHECK_EQ(LoadStringA(m, 305, text, 128), 16);
    CHECK_STREQ(text, "Freigabe starten");
    CHECK_EQ(LoadStringA(m, 304, text, 128), 16);
    CHECK_STREQ(text, "Freigabe beenden");
  }
  int checked = 0;
  for (const LanguageRow& row : kTexts) {
    ThreadLanguage language(row.lang);
    for (int i = 0; i < kStrings; ++i) {
      testlib::SetContext("thread lang 0x%04X string %d, code page %u", row.lang, kFirstString + i, GetACP());
      WCHAR wide[128];
      Wide(row.texts->strings[i], wide, 128);
      char want[256];
      BOOL lossy = FALSE;
      if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, want, sizeof want, NULL, &lossy) || lossy) continue;
      char got[128] = "";
      LoadStringA(m, kFirstString + i, got, 128);
      CHECK_STREQ(got, want);
      ++checked;
    }
  }
  testlib::SetContext("");
  CHECK(checked >= kStrings);  // at least the English entry
  FreeLibrary(m);
}

// Bitmaps exist under 0x0409 only; every thread language still gets them.
TEST_CASE(bitmaps_load_whatever_the_thread_language) {
  HMODULE m = OpenLibrary(false);
  REQUIRE(m);
  const WORD langs[] = {0x0409, 0x0411, 0x0407, 0x0804};
  for (WORD lang : langs) {
    ThreadLanguage language(lang);
    for (const BitmapRow& row : kBitmaps) {
      testlib::SetContext("thread lang 0x%04X bitmap %u", lang, row.id);
      HBITMAP bitmap = (HBITMAP)LoadImageA(m, MAKEINTRESOURCEA(row.id), IMAGE_BITMAP, 0, 0, 0);
      if (!CHECK(bitmap)) continue;
      BITMAP info = {};
      CHECK(GetObjectA(bitmap, sizeof info, &info) == sizeof info);
      CHECK_EQ(info.bmWidth, row.width);
      CHECK_EQ(info.bmHeight, kBitmapHeight);
      DeleteObject(bitmap);
    }
  }
  FreeLibrary(m);
}

TESTLIB_MAIN
