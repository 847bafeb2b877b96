/*
 * Checks how a list of preferred languages becomes the one language of the texts, how that list is
 * read from the locale variables, and what a text lookup returns when the key, the table or the
 * whole language folder is missing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/core/QMSLocalization.h"
#include "platform/base/Locale.h"

TEST(QMSLocalizationTest, LanguageRule) {
  // fr-CA is cut to fr, while zh-Hans-CN becomes en and not zh-Hant.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"pt-BR"}, "pt-BR"}, {{"pt-PT"}, "pt"},      {{"en-AU"}, "en"},       {{"en-GB"}, "en-GB"},
      {{"fr-CA"}, "fr"},    {{"de"}, "de"},         {{"zh-Hans-CN"}, "en"},  {{"sr-Latn-RS"}, "en"},
      {{}, "en"},           {{"de", "fr"}, "de"},   {{"zh-Hant"}, "zh-Hant"},
  };
  for (const auto& [preferred, expected] : cases) {
    EXPECT_EQ(QMSLocalization::qms_getLanguage(preferred), expected) << (preferred.empty() ? "" : preferred[0]);
  }
}

TEST(QMSLocalizationTest, PreferredLanguagesComeFromTheLocaleVariables) {
  setenv("LANG", "pt_BR.UTF-8", 1);
  EXPECT_EQ(base::preferredLanguages(), std::vector<std::string>{"pt-BR"});
  EXPECT_EQ(QMSLocalization::qms_getLanguage(), "pt-BR");
  // LANGUAGE is split at the colon and goes ahead of LANG, which is still set and so ends the
  // list.
  setenv("LANGUAGE", "de_DE:fr", 1);
  EXPECT_EQ(base::preferredLanguages(), (std::vector<std::string>{"de-DE", "fr", "pt-BR"}));
  unsetenv("LANGUAGE");
  // LC_ALL set to C empties the list although LANG still names pt_BR.
  setenv("LC_ALL", "C", 1);
  EXPECT_TRUE(base::preferredLanguages().empty());
  EXPECT_EQ(QMSLocalization::qms_getLanguage(), "en");
}

TEST(QMSLocalizationTest, LooksTextsUpInTheChosenTableAndFallsBackToTheKey) {
  QMSLocalization german;
  german.qms_setLanguage("de");
  ASSERT_TRUE(german.bundle());
  EXPECT_EQ(german.text("Change Key"), "Tonart ändern");
  EXPECT_EQ(german.text("A text no table has"), "A text no table has");
  EXPECT_EQ(german.qms_lang_alter_table("Change Key", "fallback", "NoSuchTable"), "fallback");

  QMSLocalization portuguese;  // no pt folder ships: every text is its English key
  portuguese.qms_setLanguage("pt");
  EXPECT_FALSE(portuguese.bundle());
  // Without a bundle the key comes back and the given fallback is ignored, unlike the missing
  // table above.
  EXPECT_EQ(portuguese.qms_lang_alter_table("Change Key", "other"), "Change Key");

  QMSLocalization climbing;
  climbing.qms_setLanguage("../de");
  EXPECT_FALSE(climbing.bundle());
}
