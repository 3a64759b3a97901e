// The user's interface language as a short code, and the button font it
// selects. The pure parts build without Windows.
#ifndef TOVANA_LANGUAGE_H
#define TOVANA_LANGUAGE_H

#include <stdint.h>

struct ButtonFont {
  const char* face;
  int32_t height;
};

const char* LanguageCodeFromLangId(uint16_t langId);
// Whether a platform of this id and version has a user interface language;
// older ones only have the system's default language.
bool HasUILanguage(uint32_t platformId, uint32_t major, uint32_t minor);
// The font for a language code, its height for dpi (96 unless given).
ButtonFont ChooseButtonFont(const char* code, int32_t dpi = 96);
// The character set (the platform's value) whose fonts have the letters of a
// language code: what the font mapper is given when the button's face names
// no installed font. 1 (DEFAULT_CHARSET) for a code of no known script and
// for a missing code.
uint8_t CharsetForLanguage(const char* code);

#if defined(_WIN32)
#include <windows.h>
// Attach: looks up the platform's interface language function once.
void FindUILanguage();
const char* GetUILanguageCode();
HFONT CreateButtonFont(int32_t dpi);
#endif

#endif
