// The caption button under other interface languages and code pages: its
// captions and menu texts are the language's own letters, drawn with real
// glyphs, and its width does not depend on the code page.
//
// Under Wine a process takes its interface language (and with it the
// resource loader's choice) from the Unix LC_MESSAGES and its ANSI code page
// from LC_CTYPE, once, when it starts, and a Windows child inherits its
// parent's Unix locale whatever Windows environment it is given. Two ways in:
//   - the cases named "this_locale_" check the language of the process they
//     run in, with a target of the same locale (it inherits it) and pictures
//     painted here in the same locale; tests/run-all.sh runs them once more
//     under each language and code page;
//   - the other cases start targets of any locale through the Unix `env`,
//     which the platform runs as a Unix program (CreateProcess of a
//     non-Windows file), and compare what the screen shows.
#include "button_picture.h"
#include "target_queries.h"

#include "../../button/texts.h"

#include <string>

namespace {

// ---- the languages ---------------------------------------------------------------

// One interface language: its texts as they are written in the resources
// (written out again here, so that a wrong string does not pass by being
// compared with itself), the font the button uses for it, and the Unix
// locale that selects it.
struct Language {
  const char* name;
  LANGID lang;
  const char* locale;
  bool eastAsian;
  BYTE charset;  // its letters' character set
  const wchar_t* stop;
  const wchar_t* start;
  // The menu of a shared window while sharing is on, top to bottom without
  // the separators: pause, choose, toggle, stop screen sharing, help.
  const wchar_t* items[5];
};

const Language kLanguages[] = {
    {"en", 0x0409, "en_US.UTF-8", false, ANSI_CHARSET, L"Stop Sharing", L"Start Sharing",
     {L"Pause And Annotate", L"Choose Window to Share...", L"Stop Sharing this Window", L"Stop Screen Sharing",
      L"Help ..."}},
    {"de", 0x0407, "de_DE.UTF-8", false, ANSI_CHARSET, L"Freigabe beenden", L"Freigabe starten",
     {L"Vorübergehend unterbrechen und mit Anmerkungen versehen", L"Freizugebendes Fenster wählen...",
      L"Freigabe dieses Fensters beenden", L"Bildschirmfreigabe beenden", L"Hilfe ..."}},
    {"ja", 0x0411, "ja_JP.UTF-8", true, SHIFTJIS_CHARSET, L"スクリーン共有の停止", L"共有するウィンドウの選択\u2026",
     {L"一時停止と注釈", L"共有するウィンドウの選択\u2026", L"このウィンドウの共有の停止", L"スクリーン共有の停止",
      L"ヘルプ..."}},
    {"zh-CN", 0x0804, "zh_CN.UTF-8", true, GB2312_CHARSET, L"停止共享", L"开始共享",
     {L"暂停并加注", L"选择要共享的窗口...", L"停止共享此窗口", L"停止屏幕共享", L"帮助..."}},
};

const Language* LanguageOf(LANGID lang) {
  for (const Language& l : kLanguages)
    if (l.lang == lang) return &l;
  return NULL;
}

// The language of this process (and of the targets it starts as usual).
const Language* ThisLanguage() { return LanguageOf(GetUserDefaultUILanguage()); }

std::string Utf8(const wchar_t* text) {
  char out[512] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, NULL, NULL);
  return out;
}

// ---- the button's font, as this process's font mapper gives it ------------------

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(const wchar_t* face) {
  HDC dc = GetDC(NULL);
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(NULL, dc);
  return found;
}

// The face and height of the language; the language's character set when
// the face names no installed font, so that the mapper takes a font that has
// its letters.
HFONT ButtonFont(const Language& l) {
  const wchar_t* face = l.eastAsian ? L"_sans" : L"Verdana";
  BYTE charset = FaceInstalled(face) ? DEFAULT_CHARSET : l.charset;
  return CreateFontW(l.eastAsian ? -11 : -9, 0, 0, 0, FW_BOLD, 0, 0, 0, charset, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FIXED_PITCH | FF_DONTCARE, face);
}

int TextWidth(const Language& l, const wchar_t* text) { return testlib::MeasureText(ButtonFont(l), text); }

// A character that no font has (an unassigned code point): drawn as the
// font's empty box.
const wchar_t kNoGlyph = L'\x0378';

// The letters of `text` that the button's font draws as nothing but its
// empty box: each letter is drawn alone, white on black, and compared with
// the box drawn alike. Pixels rather than the font's glyph table, so that a
// glyph that the platform takes from a linked font counts as a glyph.
// Punctuation is not counted: not every font of a script has every sign.
int BoxedLetters(const Language& l, const wchar_t* text) {
  enum { W = 40, H = 24 };
  Picture picture;
  int boxed = -1;
  if (picture.Create(W, H)) {
    HDC dc = picture.dc;
    DWORD* bits = picture.bits;
    HFONT font = ButtonFont(l);
    HGDIOBJ keptFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    auto draw = [&](wchar_t c, std::vector<DWORD>* out) {
      RECT all = {0, 0, W, H};
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      TextOutW(dc, 2, 2, &c, 1);
      GdiFlush();
      out->assign(bits, bits + W * H);
    };
    std::vector<DWORD> box, letter;
    draw(kNoGlyph, &box);
    boxed = 0;
    for (const wchar_t* p = text; *p; ++p) {
      WORD type = 0;
      if (!GetStringTypeW(CT_CTYPE1, p, 1, &type) || !(type & C1_ALPHA)) continue;
      draw(*p, &letter);
      if (letter == box) ++boxed;
    }
    SelectObject(dc, keptFont);
    DeleteObject(font);
  }
  return boxed;
}

// The button's width: the caption with more characters (the stop caption
// when both have as many) and 24 pixels of room.
int ButtonWidthFor(const Language& l) {
  const wchar_t* measured = lstrlenW(l.start) > lstrlenW(l.stop) ? l.start : l.stop;
  return TextWidth(l, measured) + 24;
}

// As many empty boxes as `text` has characters.
std::wstring Boxes(const wchar_t* text) { return std::wstring(lstrlenW(text), kNoGlyph); }

// ---- pictures --------------------------------------------------------------------

// The button with `caption` as it should look at e (its rows and the row
// above it, which the text rectangle includes and which is copied from
// `screen`, the shot it is compared with), as 0x00RRGGBB from the top row
// down.
bool PaintExpected(const ExpectedButton& e, const Pieces& pieces, const Language& l, const wchar_t* caption,
                   const testlib::Shot& screen, std::vector<DWORD>* out) {
  Picture p;
  RECT text;
  if (!PaintPieces(e, pieces, screen, &p, &text)) return false;
  HFONT font = ButtonFont(l);
  HGDIOBJ keptFont = SelectObject(p.dc, font);
  SetTextColor(p.dc, RGB(255, 255, 255));
  SetBkMode(p.dc, TRANSPARENT);
  DrawTextW(p.dc, caption, -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(p.dc, keptFont);
  DeleteObject(font);
  GdiFlush();
  out->assign(p.bits, p.bits + static_cast<size_t>(p.width) * p.height);
  return true;
}

// How many pixels of the screen's button differ from the picture of the
// button with `caption`, within one shot (once the screen there has settled,
// with `settled`); -1 when either cannot be read.
int Differences(const ExpectedButton& e, const Pieces& pieces, const Language& l, const wchar_t* caption,
                bool settled = false) {
  std::vector<DWORD> want;
  testlib::Shot got;
  RECT area = {e.rect.left, e.rect.top - 1, e.rect.right, e.rect.bottom};
  if (settled)
    testlib::TakeSettledShot(area, &got);
  else
    testlib::TakeShot(area, &got);
  if (got.pixels.empty() || !PaintExpected(e, pieces, l, caption, got, &want) || got.pixels.size() != want.size())
    return -1;
  int n = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    COLORREF c = got.pixels[i];
    n += (want[i] & 0xFFFFFF) != static_cast<DWORD>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  }
  return n;
}

// The button's width as the screen shows it: its right edge is fixed by the
// window's rectangle and metrics; its bottom border row, which no caption
// reaches, runs from the column after the left end's rounded corner to the
// one before the right end's.
// Read out of one shot of that row, once it has settled.
int ShownWidth(HWND window, COLORREF border = kStopBorder) {
  ExpectedButton e;
  if (!ComputeExpectedButton(window, 100, &e)) return -1;
  int y = e.rect.bottom - 1, x = e.rect.right - 2;
  testlib::Shot row;
  RECT area = {e.window.left, y, e.rect.right, y + 1};
  testlib::TakeSettledShot(area, &row);
  if (row.At(x, y) != border) return -1;
  while (x > e.window.left && row.At(x - 1, y) == border) --x;
  return e.rect.right - (x - 1);
}

// Waits until the screen shows the button with that caption; on failure
// says how it differs, and whether it shows empty boxes instead.
bool ShowsCaption(const ExpectedButton& e, const Pieces& pieces, const Language& l, const wchar_t* caption,
                  const char* file, int line) {
  int n = -1;
  testlib::WaitFor([&]() -> bool { return (n = Differences(e, pieces, l, caption)) == 0; }, 3000);
  if (n == 0) return true;
  int boxes = Differences(e, pieces, l, Boxes(caption).c_str());
  testlib::ReportFailure(file, line,
                         "the %s button at (%ld,%ld)-(%ld,%ld): %d pixels differ from the caption, %d from empty "
                         "boxes",
                         l.name, e.rect.left, e.rect.top, e.rect.right, e.rect.bottom, n, boxes);
  return false;
}
#define CHECK_CAPTION(e, pieces, l, caption) ShowsCaption((e), (pieces), (l), (caption), __FILE__, __LINE__)

// The caption's letters are drawn in glyphs, not boxes, by the font the
// button uses here, and the screen shows something else than as many boxes.
void CheckRealGlyphs(const ExpectedButton& e, const Pieces& pieces, const Language& l, const wchar_t* caption) {
  int boxed = BoxedLetters(l, caption);
  CHECK_MSG(boxed == 0, "%d letters of \"%s\" are drawn as empty boxes", boxed, Utf8(caption).c_str());
  int n = Differences(e, pieces, l, Boxes(caption).c_str(), true);
  // Most of the text rectangle's pixels are fill in both pictures; glyphs
  // and boxes still differ in far more than a few anti-aliased edges.
  CHECK_MSG(n > 4 * lstrlenW(caption), "the screen differs from empty boxes in only %d pixels", n);
}

// ---- targets of another locale ------------------------------------------------------

// One interface language on one code page.
struct LocaleRow {
  const Language* language;
  const char* ctype;  // LC_CTYPE
  UINT codePage;      // the ANSI code page that follows from it
};

// A sample target of its own locale, stopped when it goes out of scope.
struct LocaleTarget {
  HWND main = NULL;
  HANDLE process = NULL;

  bool Start(const LocaleRow& row, int bits, const char* title, int y) {
    char folder[MAX_PATH], command[MAX_PATH + 600];
    ProgramFolder(folder, sizeof folder);
    snprintf(command, sizeof command,
             "/usr/bin/env -u LC_ALL -u LANGUAGE LANG=%s LC_MESSAGES=%s LC_CTYPE=%s wine \"%s%s\" --title \"%s\" "
             "--at 40 %d",
             row.language->locale, row.language->locale, row.ctype, folder, TargetProgram(bits), title, y);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // A Unix program gets no handles here; its process is found by its window.
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
      testlib::Out("  %s: CreateProcess error %lu\n", command, GetLastError());
      return false;
    }
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    bool up = WAIT_UNTIL((main = FindWindowA(TARGET_MAIN_CLASS, title)) != NULL && IsWindowVisible(main), 20000);
    if (!up) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    return process != NULL && Alive(main);
  }
  ~LocaleTarget() {
    if (main && IsWindow(main)) PostMessageA(main, WM_CLOSE, 0, 0);
    if (process) {
      if (WaitForSingleObject(process, 2000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
      WaitForSingleObject(process, 2000);
      CloseHandle(process);
    }
  }
};

// The width the target of that locale shows for its first button; -1 when
// it shows none.
int WidthUnder(const LocaleRow& row, int y) {
  char title[64];
  snprintf(title, sizeof title, "Tovana Lang %s %u", row.language->name, row.codePage);
  LocaleTarget t;
  if (!t.Start(row, TargetBits(), title, y) || !HookAndWait(t.main)) return -1;
  int width = -1;
  WAIT_UNTIL((width = ShownWidth(t.main)) > 0, 3000);
  return width;
}

// A language's caption block (string ids 304 and 305 are in block 20), the
// text of `id` in it as the resource holds it.
std::wstring ResourceString(HMODULE library, LANGID lang, int id) {
  HRSRC block = FindResourceExW(library, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), lang);
  const WCHAR* p = block ? static_cast<const WCHAR*>(LockResource(LoadResource(library, block))) : NULL;
  if (!p) return L"";
  for (int i = 0; i < id % 16; ++i) p += 1 + *p;
  return std::wstring(p + 1, *p);
}

}  // namespace

// The process's interface language: the first drawing measures the caption
// with more characters in the language's font; the shared window shows the
// stop caption, the window made not shared the start caption, each equal to
// the resource string and drawn in glyphs of a font that has them, not as
// boxes. On a code page that cannot hold the letters too.
TEST_CASE(this_locale_caption_is_the_resource_string_in_real_glyphs) {
  const Language* l = ThisLanguage();
  REQUIRE(l != NULL);
  testlib::SetContext("%s on code page %u", l->name, GetACP());
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(ComputeExpectedButton(s.window, ButtonWidthFor(*l), &s.button));
  CHECK_CAPTION(s.button, kStopPieces, *l, l->stop);
  CheckRealGlyphs(s.button, kStopPieces, *l, l->stop);
  // The drawn width: the measured caption's glyphs and the room.
  int shown = ShownWidth(s.window);
  CHECK_EQ(shown, ButtonWidthFor(*l));
  testlib::Out("  %s on code page %u, %d-bit target: %d wide\n", l->name, GetACP(), TargetBits(), shown);

  REQUIRE(MakeNotShared(s));
  CHECK_CAPTION(s.button, kStartPieces, *l, l->start);
  CheckRealGlyphs(s.button, kStartPieces, *l, l->start);
  CHECK_EQ(ShownWidth(s.window, kStartBorder), s.button.rect.right - s.button.rect.left);
}

// Every item of the open menu is in the process's interface language, the
// two that the library rewrites when the menu opens included.
TEST_CASE(this_locale_menu_texts_are_in_the_language) {
  const Language* l = ThisLanguage();
  REQUIRE(l != NULL);
  testlib::SetContext("%s on code page %u", l->name, GetACP());
  HostSession s;
  REQUIRE(s.Start());
  REQUIRE(ComputeExpectedButton(s.window, ButtonWidthFor(*l), &s.button));
  REQUIRE(OpenButtonMenu(s));
  MenuReport got = {};
  WAIT_UNTIL((got = ReadOpenMenu(s.target.main)).count == 7, 3000);
  REQUIRE_EQ(got.count, 7);
  int item = 0;
  for (int i = 0; i < got.count; ++i) {
    if (got.items[i].type & MFT_SEPARATOR) continue;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(got.items[i].wideText);
    CHECK_MSG(item < 5 && lstrcmpW(text, l->items[item]) == 0, "item %d: \"%s\", want \"%s\"", item + 1,
              Utf8(text).c_str(), item < 5 ? Utf8(l->items[item]).c_str() : "(none)");
    ++item;
  }
  CHECK_EQ(item, 5);
  PressKey(VK_ESCAPE);
  CHECK(WaitMenuClosed(s.Process()));
}

// An East Asian interface on its own code page and on a Western one: the
// caption is measured in the same glyphs, so the button has the same width
// (within 2 pixels: the font mapper may take another font of the same
// script). The Western languages, whose own code page is the Western one,
// are shown on a Japanese code page too, for the figures: there Wine's
// mapper takes the CJK font's own Latin letters, which are wider.
TEST_CASE(width_is_the_same_on_the_languages_own_and_a_western_code_page) {
  TestHost host = {};
  REQUIRE(StartHost(&host));
  TovanaSetMainWindow(host.window);
  const struct {
    const char* language;
    LocaleRow own, other;
    bool compared;
  } pairs[] = {
      {"ja", {LanguageOf(0x0411), "ja_JP.UTF-8", 932}, {LanguageOf(0x0411), "en_US.UTF-8", 1252}, true},
      {"zh-CN", {LanguageOf(0x0804), "zh_CN.UTF-8", 936}, {LanguageOf(0x0804), "en_US.UTF-8", 1252}, true},
      {"en", {LanguageOf(0x0409), "en_US.UTF-8", 1252}, {LanguageOf(0x0409), "ja_JP.UTF-8", 932}, false},
      {"de", {LanguageOf(0x0407), "de_DE.UTF-8", 1252}, {LanguageOf(0x0407), "ja_JP.UTF-8", 932}, false},
  };
  for (const auto& p : pairs) {
    testlib::SetContext("%s", p.language);
    int own = WidthUnder(p.own, 300), other = WidthUnder(p.other, 520);
    testlib::Out("  %s: %d wide on code page %u, %d on %u\n", p.language, own, p.own.codePage, other,
                 p.other.codePage);
    CHECK(own > 0);
    CHECK(other > 0);
    if (p.compared) CHECK_MSG(abs(own - other) <= 2, "%d wide on %u, %d on %u", own, p.own.codePage, other, p.other.codePage);
  }
  StopHost(&host);
}

// The button is as wide as the caption with more characters, and the other
// caption is cut with an ellipsis where it is wider: measured for every
// language entry with that language's font in this process's code page,
// neither is wider than the text rectangle (the measured width and 1).
TEST_CASE(this_locale_no_caption_of_any_language_is_cut) {
  HMODULE library = LoadLibraryExA("tovanahook.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
  REQUIRE(library != NULL);
  const struct {
    LANGID lang;
    bool eastAsian;
    BYTE charset;
  } entries[] = {{0x0404, true, CHINESEBIG5_CHARSET}, {0x0407, false, ANSI_CHARSET}, {0x0409, false, ANSI_CHARSET},
                 {0x040C, false, ANSI_CHARSET},       {0x0410, false, ANSI_CHARSET}, {0x0411, true, SHIFTJIS_CHARSET},
                 {0x0412, true, HANGUL_CHARSET},      {0x0413, false, ANSI_CHARSET}, {0x0416, false, ANSI_CHARSET},
                 {0x0804, true, GB2312_CHARSET},      {0x0816, false, ANSI_CHARSET}, {0x0C0A, false, ANSI_CHARSET}};
  for (const auto& entry : entries) {
    testlib::SetContext("language 0x%04x on code page %u", entry.lang, GetACP());
    Language l = {"", entry.lang, "", entry.eastAsian, entry.charset, NULL, NULL, {}};
    std::wstring stop = ResourceString(library, entry.lang, 304), start = ResourceString(library, entry.lang, 305);
    REQUIRE(!stop.empty() && !start.empty());
    bool startMeasured = start.size() > stop.size();
    int measured = TextWidth(l, (startMeasured ? start : stop).c_str());
    int other = TextWidth(l, (startMeasured ? stop : start).c_str());
    CHECK_MSG(other <= measured + 1, "\"%s\" is %d wide, the button holds %d", Utf8((startMeasured ? stop : start).c_str()).c_str(),
              other, measured + 1);
  }
  FreeLibrary(library);
}

// The buffers the library loads its texts into hold every string of every
// language whole: each loads as long as the resource holds it, and shorter
// than the buffer, so that nothing is cut without a sign.
TEST_CASE(every_string_of_every_language_fits_the_text_buffers) {
  HMODULE library = LoadLibraryA("tovanahook.dll");
  REQUIRE(library != NULL);
  const LANGID entries[] = {0x0404, 0x0407, 0x0409, 0x040C, 0x0410, 0x0411,
                            0x0412, 0x0413, 0x0416, 0x0804, 0x0816, 0x0C0A};
  LCID kept = GetThreadLocale();
  int longest = 0;
  for (LANGID lang : entries) {
    // The platform's loader follows the thread's interface language, Wine's
    // its locale.
    SetThreadLocale(MAKELCID(lang, SORT_DEFAULT));
    SetThreadUILanguage(lang);
    for (int id = 300; id <= 305; ++id) {
      testlib::SetContext("language 0x%04x, string %d", lang, id);
      std::wstring whole = ResourceString(library, lang, id);
      CHECK(!whole.empty());
      CHECK(static_cast<int>(whole.size()) < BUTTON_TEXT_CHARS);
      WCHAR buffer[BUTTON_TEXT_CHARS];
      int n = LoadStringW(library, id, buffer, BUTTON_TEXT_CHARS);
      CHECK_EQ(n, static_cast<int>(whole.size()));
      CHECK(n == static_cast<int>(whole.size()) && whole.compare(0, n, buffer, n) == 0);
      if (static_cast<int>(whole.size()) > longest) longest = static_cast<int>(whole.size());
    }
  }
  SetThreadLocale(kept);
  SetThreadUILanguage(LANGIDFROMLCID(kept));
  testlib::Out("  the longest string has %d characters; the buffers hold %d\n", longest, BUTTON_TEXT_CHARS - 1);
  FreeLibrary(library);
}

TESTLIB_MAIN
