// The interface language code and the button font it selects.
#include <gtest/gtest.h>

#include <string.h>

#include "../../button/language.h"

namespace {

TEST(Language, CodeFromLangId) {
  const struct {
    uint16_t langId;
    const char* code;
  } cases[] = {
      // One of each primary language in the table.
      {0x0405, "cs"}, {0x0406, "da"}, {0x0407, "de"}, {0x0409, "en"}, {0x040A, "es"}, {0x040B, "fi"},
      {0x040C, "fr"}, {0x040E, "hu"}, {0x0410, "it"}, {0x0411, "ja"}, {0x0412, "ko"}, {0x0413, "nl"},
      {0x0414, "no"}, {0x0415, "pl"}, {0x0416, "pt"}, {0x0419, "ru"}, {0x041D, "sv"}, {0x041F, "tr"},
      // Chinese: the sub-language decides.
      {0x0404, "zh-TW"}, {0x0804, "zh-CN"}, {0x0C04, "zh-TW"}, {0x1004, "zh-CN"}, {0x1404, "zh-TW"},
      {0x0004, "zh-CN"}, {0x1804, "zh-CN"}, {0x7C04, "zh-CN"}, {0xFC04, "zh-CN"},
      // Other sub-languages keep the primary language's code.
      {0x0816, "pt"}, {0x0814, "no"}, {0x0809, "en"}, {0x0C0A, "es"}, {0x0807, "de"}, {0xFC09, "en"},
      // Primary languages outside the table, including the gaps between its rows.
      {0x0408, "xu"}, {0x040D, "xu"}, {0x0418, "xu"}, {0x0000, "xu"}, {0x040F, "xu"}, {0x0417, "xu"},
      {0x041A, "xu"}, {0x041E, "xu"}, {0x0420, "xu"}, {0x0401, "xu"}, {0x03FF, "xu"}, {0x0424, "xu"},
  };
  for (const auto& c : cases) {
    const char* got = LanguageCodeFromLangId(c.langId);
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(c.code, got) << "LANGID 0x" << std::hex << c.langId;
  }
}

TEST(Language, PlatformsWithAnInterfaceLanguage) {
  const struct {
    uint32_t platform, major, minor;
    bool has;
  } cases[] = {
      {1, 4, 10, false}, {1, 4, 89, false}, {1, 4, 90, true}, {1, 4, 0xFFFFFFFF, true},
      {1, 5, 0, false},  {1, 5, 90, false}, {1, 3, 95, false}, {2, 4, 0, false}, {2, 4, 90, false},
      {2, 5, 0, true},   {2, 6, 1, true},   {2, 10, 0, true}, {2, 0xFFFFFFFF, 0, true},
      {0, 5, 0, false},  {0, 4, 90, false}, {3, 5, 0, false}, {3, 10, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.has, HasUILanguage(c.platform, c.major, c.minor))
        << "platform " << c.platform << " version " << c.major << "." << c.minor;
}

TEST(Language, FontForEachCode) {
  const struct {
    const char* code;
    const char* face;
    int32_t height;
  } cases[] = {
      {"ja", "_sans", -11},     {"ko", "_sans", -11},    {"zh-CN", "_sans", -11}, {"zh-TW", "_sans", -11},
      {"en", "Verdana", -9},    {"de", "Verdana", -9},   {"xu", "Verdana", -9},   {"zh", "Verdana", -9},
      {"ja-JP", "Verdana", -9}, {"JA", "Verdana", -9},   {"j", "Verdana", -9},    {"", "Verdana", -9},
      {"zh-CNx", "Verdana", -9}, {"zh-HK", "Verdana", -9},
      // A missing code (no interface language function) takes the Western font.
      {nullptr, "Verdana", -9},
  };
  for (const auto& c : cases) {
    ButtonFont font = ChooseButtonFont(c.code);
    ASSERT_NE(nullptr, font.face);
    EXPECT_STREQ(c.face, font.face) << (c.code ? c.code : "(none)");
    EXPECT_EQ(c.height, font.height) << (c.code ? c.code : "(none)");
  }
}

// What a user actually gets: every code the mapping produces picks its font.
TEST(Language, EastAsianLangIdsSelectTheEastAsianFont) {
  const struct {
    uint16_t langId;
    bool eastAsian;
  } cases[] = {{0x0411, true}, {0x0412, true}, {0x0404, true}, {0x0804, true}, {0x0409, false}, {0x0408, false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.eastAsian ? -11 : -9, ChooseButtonFont(LanguageCodeFromLangId(c.langId)).height)
        << "LANGID 0x" << std::hex << c.langId;
}

// The font's height follows the scale, to the nearest pixel; the face does not.
TEST(Language, FontHeightAtEachScale) {
  const struct {
    const char* code;
    int32_t dpi, height;
  } cases[] = {
      {"en", 96, -9},  {"en", 120, -11}, {"en", 144, -14}, {"en", 192, -18}, {nullptr, 144, -14},
      {"ja", 96, -11}, {"ja", 120, -14}, {"ja", 144, -17}, {"ja", 192, -22},
  };
  for (const auto& c : cases) {
    ButtonFont font = ChooseButtonFont(c.code, c.dpi);
    EXPECT_EQ(c.height, font.height) << (c.code ? c.code : "(none)") << " at " << c.dpi << " DPI";
    EXPECT_STREQ(ChooseButtonFont(c.code).face, font.face);
  }
}

// The character set that a face without an installed font is asked for in:
// every code the mapping produces has the set of its letters; the East Asian
// ones in particular, which no Western code page's set holds.
TEST(Language, CharsetForEachCode) {
  const struct {
    const char* code;
    int charset;
  } cases[] = {
      {"ja", 128}, {"ko", 129}, {"zh-CN", 134}, {"zh-TW", 136}, {"cs", 238}, {"hu", 238}, {"pl", 238},
      {"ru", 204}, {"tr", 162}, {"en", 0},     {"de", 0},      {"fr", 0},     {"nl", 0},   {"sv", 0},
      // No script known: the mapper's own choice.
      {"xu", 1},   {"zh", 1},   {"JA", 1},     {"", 1},        {nullptr, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.charset, CharsetForLanguage(c.code)) << (c.code ? c.code : "(none)");
  // Every code that LanguageCodeFromLangId gives, except "xu", has a set.
  for (uint16_t primary = 0; primary < 0x400; ++primary) {
    const char* code = LanguageCodeFromLangId(primary | 0x0400);
    if (strcmp(code, "xu") != 0) {
      EXPECT_NE(1, CharsetForLanguage(code)) << code;
    }
  }
}

}  // namespace
