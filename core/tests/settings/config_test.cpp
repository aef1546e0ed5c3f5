/*
 * Tests where the settings file lives, how it is read and how it is written. load_config returns a
 * plain record without an error, so a damaged or unreadable file shows up as the full defaults.
 * save_config does return errors, and it merges the five known keys into what a valid file already
 * holds, so its tests compare the bytes on disk and often load them again. The folder comes from
 * environment variables, which belong to the whole process, so the tests set them for one scope at
 * a time.
 */
#include "core/src/settings/config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/src/os/os.h"
#include "core/tests/settings/settings_support.h"
#include "core/tests/support/test_support.h"

using settings_test::ScratchConfig;
using testing_support::ScopedEnv;

namespace {

// Spelled out here instead of taken from settings, so that a changed wording there makes these
// tests fail.
const std::string DEFAULT_INSTRUCTION = "Expand this spec. Ask any questions in an interactive manner to clarify.";

// ---- the folder ----

TEST(ConfigDir, TakesTheVariableUnchangedThenAppDataThenTheTemporaryFolder) {
  const std::string appdata = os::WINDOWS_PATHS ? "C:\\Users\\me\\AppData\\Roaming" : "/home/me/appdata";
  const std::string under_appdata = os::WINDOWS_PATHS ? "C:\\Users\\me\\AppData\\Roaming\\Halvexa\\Scrivana\\config"
                                                      : "/home/me/appdata/Halvexa/Scrivana/config";
  // An empty variable counts as unset, while blanks count as part of a folder name. Only the
  // APPDATA fallback gets subfolders added; the variable's own value is the folder itself.
  struct Case {
    std::optional<std::string> config_dir;
    std::optional<std::string> appdata;
    std::string want;
  } cases[] = {
      {" my cfg ", appdata, " my cfg "},  // not trimmed, not made absolute
      {"rel/dir", appdata, "rel/dir"},
      {"", appdata, under_appdata},
      {std::nullopt, appdata, under_appdata},
  };
  for (const auto& c : cases) {
    ScopedEnv dir("SCRIVANA_CONFIG_DIR", c.config_dir);
    ScopedEnv data("APPDATA", c.appdata);
    EXPECT_EQ(os::path_to_display_string(settings::config_dir()), c.want) << c.config_dir.value_or("(unset)");
  }
}

TEST(ConfigDir, WithoutEitherVariableIsScrivanaInTheTemporaryFolder) {
  for (const std::optional<std::string>& appdata : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv dir("SCRIVANA_CONFIG_DIR", std::nullopt);
    ScopedEnv data("APPDATA", appdata);
    const std::filesystem::path got = settings::config_dir();
    EXPECT_EQ(got.filename(), std::filesystem::path("scrivana"));
    // The temporary folder as the system names it, without a trailing separator.
    std::string temp = os::path_to_display_string(std::filesystem::temp_directory_path());
    while (temp.size() > 1 && (temp.back() == '/' || temp.back() == '\\')) temp.pop_back();
    // The trimming above stops at one character, so a temporary folder that is the root stays "/"
    // and doesn't become an empty text.
    EXPECT_EQ(os::path_to_display_string(got.parent_path()), temp);
  }
}

TEST(ConfigDir, IsNotCreatedByAsking) {
  ScratchConfig cfg;
  EXPECT_EQ(settings::config_path(), cfg.path("config.toml"));
  (void)settings::load_config();
  EXPECT_FALSE(cfg.dir().exists("config"));
}

TEST(ConfigDir, ARelativeFolderIsResolvedAgainstTheCurrentFolderWhenWritten) {
  testing_support::TempDir dir;
  // The current folder is shared by the whole process and must be put back before dir goes out of
  // scope; Windows can't remove a folder that is in use as a current folder. The checks in between
  // are EXPECT because a failing ASSERT would return before the restore.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    ScopedEnv env("SCRIVANA_CONFIG_DIR", "rel-config");
    EXPECT_EQ(settings::config_path(), std::filesystem::path("rel-config") / "config.toml");
    EXPECT_TRUE(settings::save_config(Config::defaults()).has_value());
  }
  std::filesystem::current_path(old);
  EXPECT_TRUE(dir.exists("rel-config/config.toml"));
}

// ---- reading ----

TEST(LoadConfig, WithoutAFileIsTheDefaultRecord) {
  ScratchConfig cfg;
  const Config got = settings::load_config();
  EXPECT_EQ(got.model, "auto");
  EXPECT_TRUE(got.web_access);
  EXPECT_EQ(got.blend_input_weight, 3.0);
  EXPECT_EQ(got.blend_output_weight, 1.0);
  EXPECT_EQ(got.expand_instruction, DEFAULT_INSTRUCTION);
  EXPECT_EQ(settings::DEFAULT_EXPAND_INSTRUCTION.size(), 72u);
}

TEST(LoadConfig, ReadsEachKeyAndDefaultsTheMissingOnes) {
  ScratchConfig cfg;
  // The Config values stand in the order model, web_access, input weight, output weight,
  // instruction. Whole numbers are accepted as weights (2 gives 2.0), and nothing is clamped or
  // trimmed. An empty expand_instruction stays empty; falling back to the default text is left to
  // expand_instruction_or_default. TOML drops the line break right after an opening triple quote,
  // and model = 5 under [table] isn't the top-level key, so its type does no harm.
  struct Case {
    const char* file;
    Config want;
  } cases[] = {
      {"web_access = false\n", {"auto", false, 3.0, 1.0, DEFAULT_INSTRUCTION}},
      {"blend_input_weight = 2\n", {"auto", true, 2.0, 1.0, DEFAULT_INSTRUCTION}},
      {"blend_output_weight = -7.5\nblend_input_weight = 1e3\n", {"auto", true, 1000.0, -7.5, DEFAULT_INSTRUCTION}},
      {"model = \"  openai/gpt-4o \"\nexpand_instruction = \"\"\n", {"  openai/gpt-4o ", true, 3.0, 1.0, ""}},
      {"model = 'x'\nweb_access = true\nblend_input_weight = 0.5\nblend_output_weight = 4\n"
       "expand_instruction = \"\"\"\nTwo\nlines\"\"\"\n",
       {"x", true, 0.5, 4.0, "Two\nlines"}},
      {"extra = [1, 2]\n[table]\nmodel = 5\n", Config::defaults()},
  };
  for (const auto& c : cases) {
    cfg.write("config.toml", c.file);
    EXPECT_EQ(settings::load_config(), c.want) << c.file;
  }
}

TEST(LoadConfig, AnythingDamagedGivesTheWholeDefaultRecord) {
  ScratchConfig cfg;
  // All but the quoted "false" case also hold web_access = false. The default is true, so a reader
  // that kept the good keys and defaulted only the bad one would fail here.
  for (const char* file : {
           "web_access = false\nblend_input_weight = \"2\"\n",  // a weight as a string
           "web_access = false\nblend_output_weight = true\n", "model = 4\nweb_access = false\n",
           "web_access = \"false\"\n", "web_access = false\nexpand_instruction = [\"a\"]\n",
           "web_access = false\nmodel = { id = \"x\" }\n", "web_access = false\n[model]\n",
           "web_access = false\nmodel = \"unterminated\n",  // syntax error
           "web_access = false\nweb_access = true\n",       // a key twice is a syntax error
           "web_access = false\n\xFF\n",                    // not UTF-8
       }) {
    cfg.write("config.toml", file);
    EXPECT_EQ(settings::load_config(), Config::defaults()) << file;
  }
}

TEST(LoadConfig, SkipsAByteOrderMarkAtTheStart) {
  ScratchConfig cfg;
  // Without the skip the mark would be a syntax error and the result the default, true. The
  // literal works because w isn't a hex digit; a key starting with a to f would be swallowed by
  // the \xBF escape.
  cfg.write("config.toml", "\xEF\xBB\xBFweb_access = false\n");
  EXPECT_FALSE(settings::load_config().web_access);
}

TEST(LoadConfig, AFolderInPlaceOfTheFileGivesTheDefaults) {
  ScratchConfig cfg;
  cfg.dir().mkdir("config/config.toml");
  EXPECT_EQ(settings::load_config(), Config::defaults());
}

// ---- writing ----

TEST(SaveConfig, WritesTheFiveKeysInByteOrderAndCreatesTheFolder) {
  ScratchConfig cfg;
  ASSERT_TRUE(settings::save_config(Config{"openai/gpt-4o", false, 2.5, 0.25, "Go \"on\"\\"}).has_value());
  EXPECT_EQ(cfg.read("config.toml"),
            "blend_input_weight = 2.5\n"
            "blend_output_weight = 0.25\n"
            "expand_instruction = \"Go \\\"on\\\"\\\\\"\n"
            "model = \"openai/gpt-4o\"\n"
            "web_access = false\n");
}

TEST(SaveConfig, TextsAndNumbersReadBackExactly) {
  ScratchConfig cfg;
  // The texts are awkward for one TOML string form or another: a multi-line string drops a leading
  // line break, a single-quoted one can't hold an apostrophe, and control characters need an
  // escape.
  const std::string tricky[] = {
      "\nstarts with a line break", "it's",       "'''",    "tab\there",     "a\r\nb", "\x7F\x01",
      "caf\xC3\xA9 \xE2\x80\xA8",   "  blanks  ", "\"\"\"", "back\\slash\\", "",
  };
  // 0.1 has no exact binary form and 5e-324 is the smallest double above zero, so the writer has
  // to print enough digits to get the same double back. With the 11 texts this makes 66 saves,
  // each over the file of the one before.
  const double numbers[] = {0.1, 1e300, -0.0, 5e-324, 123456789.125, 3.0};
  for (const std::string& text : tricky) {
    for (double number : numbers) {
      const Config want{text, true, number, -number, text + "!"};
      ASSERT_TRUE(settings::save_config(want).has_value());
      EXPECT_EQ(settings::load_config(), want) << text << " " << number;
    }
  }
}

TEST(SaveConfig, KeepsUnknownKeysAndTablesInSortedOrder) {
  ScratchConfig cfg;
  // The merge keeps values, not their spelling: the comment goes, 0xFF comes back as 255 and
  // single quotes become double. The key it's has to stay quoted, as a bare key can't hold an
  // apostrophe. Plain keys must be written before the first table header, or TOML would take them
  // as members of that table.
  cfg.write("config.toml",
            "# a comment that goes\n"
            "zeta = 1979-05-27T07:32:00Z\n"
            "web_access = true\n"
            "alpha = [1, \"two\", { three = 3 }]\n"
            "\"it's\" = 'quoted key'\n"
            "[theme]\n"
            "name = \"dark\"\n"
            "[theme.colors]\n"
            "accent = 0xFF\n"
            "[empty]\n");
  ASSERT_TRUE(settings::save_config(Config::defaults()).has_value());
  EXPECT_EQ(cfg.read("config.toml"),
            "alpha = [1, \"two\", { three = 3 }]\n"
            "blend_input_weight = 3.0\n"
            "blend_output_weight = 1.0\n"
            "expand_instruction = \"" +
                DEFAULT_INSTRUCTION +
                "\"\n"
                "\"it's\" = \"quoted key\"\n"
                "model = \"auto\"\n"
                "web_access = true\n"
                "zeta = 1979-05-27T07:32:00Z\n"
                "\n"
                "[empty]\n"
                "\n"
                "[theme]\n"
                "name = \"dark\"\n"
                "\n"
                "[theme.colors]\n"
                "accent = 255\n");
  EXPECT_FALSE(cfg.exists("config.toml.bak"));
}

TEST(SaveConfig, ReplacesAKnownKeyOfAnyType) {
  ScratchConfig cfg;
  // The file parses, so it is merged and not started anew: the number under model is replaced and
  // the unknown key survives.
  cfg.write("config.toml", "model = 7\nother = 1\n");
  ASSERT_TRUE(settings::save_config(Config::defaults()).has_value());
  EXPECT_EQ(settings::load_config(), Config::defaults());
  EXPECT_NE(cfg.read("config.toml").find("other = 1\n"), std::string::npos);
  EXPECT_NE(cfg.read("config.toml").find("model = \"auto\"\n"), std::string::npos);
}

// A typo in a hand-edited file must not destroy it.
TEST(SaveConfig, KeepsAnInvalidFileBesideItByteForByte) {
  ScratchConfig cfg;
  // The copy must be the raw bytes, not parsed text written out again, hence the CR LF and the
  // byte that isn't UTF-8. A wrong type in a known key counts as invalid too, although the file
  // parses.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"syntax error", "web_access = false\nmodel = \"unterminated\nkeep = 1\r\n"},
      {"not UTF-8", "model = \"caf\xE9\"\n"},
      {"wrong type", "web_access = \"no\"\nkeep = 1\n"},
  };
  for (const auto& c : cases) {
    // A copy from an earlier save is already there, and the new one must replace it.
    cfg.write("config.toml.bak", "an older copy");
    cfg.write("config.toml", c.bytes);
    ASSERT_TRUE(settings::save_config(Config::defaults()).has_value()) << c.name;
    EXPECT_EQ(cfg.read("config.toml.bak"), c.bytes) << c.name;
    EXPECT_EQ(settings::load_config(), Config::defaults()) << c.name;
  }
  // The new file holds exactly the five keys after a syntax error.
  cfg.write("config.toml", "= broken");
  ASSERT_TRUE(settings::save_config(Config::defaults()).has_value());
  EXPECT_EQ(cfg.read("config.toml"), "blend_input_weight = 3.0\nblend_output_weight = 1.0\nexpand_instruction = \"" +
                                         DEFAULT_INSTRUCTION + "\"\nmodel = \"auto\"\nweb_access = true\n");
}

TEST(SaveConfig, AValidFileOrNoFileMakesNoCopy) {
  ScratchConfig cfg;
  ASSERT_TRUE(settings::save_config(Config::defaults()).has_value());
  EXPECT_FALSE(cfg.exists("config.toml.bak"));
  cfg.write("config.toml", "web_access = false\n");
  ASSERT_TRUE(settings::save_config(Config::defaults()).has_value());
  EXPECT_FALSE(cfg.exists("config.toml.bak"));
}

TEST(SaveConfig, AFileThatCantBeReadIsNeitherCopiedNorReplaced) {
  ScratchConfig cfg;
  cfg.write("config.toml", "model = \"mine\"\n");
  const std::filesystem::path file = cfg.path("config.toml");
  {
    // Only reading config.toml fails, so a save that took the error for a missing file could go on
    // and overwrite it. The block ends the fault before the contents are checked below.
    testing_support::ScopedFaults faults(
        [&](os::FaultOp op, const std::filesystem::path& p) -> std::optional<os::SysError> {
          if (op == os::FaultOp::Read && p == file) return testing_support::access_denied();
          return std::nullopt;
        });
    auto saved = settings::save_config(Config::defaults());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, Error::Kind::Io);
    // rfind with start 0 can match only at index 0, so this tests that the message starts with the
    // path and a colon.
    EXPECT_EQ(saved.error().text.rfind(os::path_to_display_string(file) + ": ", 0), 0u) << saved.error().text;
  }
  EXPECT_EQ(cfg.read("config.toml"), "model = \"mine\"\n");
  EXPECT_FALSE(cfg.exists("config.toml.bak"));
}

TEST(SaveConfig, AWriteFailureComesBackAndLeavesTheFile) {
  ScratchConfig cfg;
  cfg.write("config.toml", "model = \"mine\"\n");
  // Failing the rename shows that the old file stays untouched up to that step. The fault is still
  // active when the file is read back below, which works because only Rename is hit.
  testing_support::ScopedFaults faults([](os::FaultOp op, const std::filesystem::path&) -> std::optional<os::SysError> {
    if (op == os::FaultOp::Rename) return testing_support::access_denied();
    return std::nullopt;
  });
  auto saved = settings::save_config(Config::defaults());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, Error::Kind::Io);
  EXPECT_EQ(cfg.read("config.toml"), "model = \"mine\"\n");
}

TEST(SaveConfig, ATextThatIsntUtf8IsRefusedWithTheWritersMessage) {
  ScratchConfig cfg;
  // E9 opens a three-byte UTF-8 sequence, but the text ends there. The refusal is a Message, not
  // an Io error, and no file is left behind.
  auto saved = settings::save_config(Config{"caf\xE9", true, 3.0, 1.0, "x"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, Error::Kind::Message);
  EXPECT_FALSE(cfg.exists("config.toml"));
}

// ---- the two helpers ----

TEST(ConfigModelIsAuto, BlankOrAutoInAnyAsciiCase) {
  // Blanks include Unicode ones, here U+3000, and are ignored only at the ends, so "au to" is a
  // model name. Letter case is folded for ASCII alone.
  struct Case {
    const char* model;
    bool want;
  } cases[] = {
      {"", true},        {"   ", true},    {"\t\n \xE3\x80\x80", true}, {"auto", true},   {"AUTO", true},
      {" aUtO\t", true}, {"auto2", false}, {"openai/gpt-4o", false},    {"au to", false}, {"\xC3\xA1uto", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Config::model_is_auto(c.model), c.want) << c.model;
}

TEST(ConfigExpandInstructionOrDefault, TrimsOrFallsBack) {
  // The third text is U+00A0 and U+2003, which a trim for ASCII blanks would keep. Line breaks
  // inside the text stay.
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"", DEFAULT_INSTRUCTION},
      {" \t\r\n ", DEFAULT_INSTRUCTION},
      {"\xC2\xA0\xE2\x80\x83", DEFAULT_INSTRUCTION},
      {"  Make it longer.\n", "Make it longer."},
      {"a\n\nb", "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(Config::expand_instruction_or_default(c.text), c.want) << c.text;
}

}  // namespace
