// The interface language as a short code, and the font it selects.
#include "language.h"

#include "geometry.h"

static bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

const char* LanguageCodeFromLangId(uint16_t langId) {
  switch (langId & 0x3FF) {
    case 4: {
      unsigned sub = langId >> 10;
      return sub == 1 || sub == 3 || sub == 5 ? "zh-TW" : "zh-CN";
    }
    case 5: return "cs";
    case 6: return "da";
    case 7: return "de";
    case 9: return "en";
    case 10: return "es";
    case 11: return "fi";
    case 12: return "fr";
    case 14: return "hu";
    case 16: return "it";
    case 17: return "ja";
    case 18: return "ko";
    case 19: return "nl";
    case 20: return "no";
    case 21: return "pl";
    case 22: return "pt";
    case 25: return "ru";
    case 29: return "sv";
    case 31: return "tr";
    default: return "xu";
  }
}

bool HasUILanguage(uint32_t platformId, uint32_t major, uint32_t minor) {
  return (platformId == 2 && major >= 5) || (platformId == 1 && major == 4 && minor >= 90);
}

// A missing code (the interface language could not be determined) selects
// the Western font: it is the choice for every language but four, and the
// button's texts then come from whatever entry the resource loader picked.
ButtonFont ChooseButtonFont(const char* code, int32_t dpi) {
  static const char* const eastAsian[] = {"ko", "ja", "zh-CN", "zh-TW"};
  if (code)
    for (const char* c : eastAsian)
      if (SameText(code, c)) return {"_sans", ScaleToDpi(-11, dpi)};
  return {"Verdana", ScaleToDpi(-9, dpi)};
}

// The charsets by the platform's numbers: ANSI 0, DEFAULT 1, SHIFTJIS 128,
// HANGUL 129, GB2312 134, CHINESEBIG5 136, TURKISH 162, RUSSIAN 204,
// EASTEUROPE 238. Every Western language of the code table is in the ANSI
// set.
uint8_t CharsetForLanguage(const char* code) {
  static const struct {
    const char* code;
    uint8_t charset;
  } sets[] = {
      {"ja", 128}, {"ko", 129}, {"zh-CN", 134}, {"zh-TW", 136}, {"cs", 238}, {"hu", 238}, {"pl", 238},
      {"ru", 204}, {"tr", 162}, {"da", 0},     {"de", 0},      {"en", 0},     {"es", 0},   {"fi", 0},
      {"fr", 0},   {"it", 0},   {"nl", 0},     {"no", 0},      {"pt", 0},     {"sv", 0},
  };
  if (code)
    for (const auto& s : sets)
      if (SameText(code, s.code)) return s.charset;
  return 1;
}
