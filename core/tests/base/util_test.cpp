/*
 * Tests the helpers for repo paths, files, names, the date and random numbers. The file tests work
 * in a fresh TempDir and check both the returned result and what is left on disk, since a failed
 * write must not harm what was there. Many failures are compared down to the Error kind and text,
 * so the wording is part of what callers can count on. The tests of today and random_u64 steer
 * them through environment variables held by ScopedEnv, and the seeded ones also start new
 * threads, because the sequence is kept per thread.
 */
#include "core/src/base/util.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/tests/support/test_support.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// The refused path is shown between these two, so the curly quotes belong to the expected message.
const char* const NOT_INSIDE_OPEN = "\u201C";
const char* const NOT_INSIDE_CLOSE = "\u201D isn't a path inside the repo";

TEST(JoinRepoPath, AppendsPlainPartsAndSkipsDots) {
  TempDir dir;
  // Both kinds of slash separate parts, and empty and "." parts vanish: "a//b/" and "./a\\b" both
  // give a/b, and "" gives the root itself.
  struct Case {
    const char* rel;
    std::filesystem::path want;
  } cases[] = {
      {"a/./b", dir.path() / "a" / "b"},
      {"./a\\b", dir.path() / "a" / "b"},
      {"a//b/", dir.path() / "a" / "b"},
      {"", dir.path()},
      {"./.", dir.path()},
      {"caf\xC3\xA9/\xF0\x9F\x93\x9D.md",
       dir.path() / os::path_from_utf8("caf\xC3\xA9") / os::path_from_utf8("\xF0\x9F\x93\x9D.md")},
  };
  for (const auto& c : cases) {
    auto got = util::join_repo_path(dir.path(), c.rel);
    ASSERT_TRUE(got.has_value()) << c.rel;
    EXPECT_EQ(*got, c.want) << c.rel;
  }
}

TEST(JoinRepoPath, RefusesAnythingThatCouldLeaveTheRoot) {
  TempDir dir;
  // The parts decide, not where the path would end up: "a/../b" stays inside the root and is still
  // refused. Drive and share forms are refused on every platform, and a drive also in the middle,
  // as in "a/C:/x".
  for (const char* rel : {"../x", "a/../b", "/x", "\\x", "C:x", "C:/x", "c:\\x", "\\\\server\\share\\x", "a/C:/x",
                          "\\\\?\\C:\\x", ".."}) {
    auto got = util::join_repo_path(dir.path(), rel);
    ASSERT_FALSE(got.has_value()) << rel;
    EXPECT_EQ(got.error().kind, Error::Kind::Message);
    // The message repeats the path as it was passed in, backslashes included.
    EXPECT_EQ(got.error().text, std::string(NOT_INSIDE_OPEN) + rel + NOT_INSIDE_CLOSE);
  }
}

TEST(RelSlashPath, StripsTheRootAndKeepsPlainNames) {
  TempDir dir;
  EXPECT_EQ(util::rel_slash_path(dir.path(), dir.path()), "");
  EXPECT_EQ(util::rel_slash_path(dir.path(), dir.path() / "a" / "b.md"), "a/b.md");
  // ".." is dropped and not resolved: "./a/../b.md" gives "a/b.md", where resolving it would give
  // "b.md". A path with ".." in it therefore has to be normalized before this call if the result
  // is to name the same file.
  EXPECT_EQ(util::rel_slash_path(dir.path(), dir.path() / "." / "a" / ".." / "b.md"), "a/b.md");
  // A path outside the root is no error. It is treated as if there were no root, so the result
  // alone doesn't show that the path lay elsewhere.
  EXPECT_EQ(util::rel_slash_path(dir.path() / "repo", dir.path() / "other" / "x.md"),
            util::rel_slash_path(std::filesystem::path(), dir.path() / "other" / "x.md"));
}

#ifdef _WIN32
TEST(RelSlashPath, WindowsDrivesAndVerbatimRoots) {
  // The drive letter is compared without regard to case, unlike the folder names in the last check
  // of this test.
  EXPECT_EQ(util::rel_slash_path(L"C:\\repo", L"c:\\repo\\a\\b.md"), "a/b.md");
  // Another drive means that the root doesn't match; the drive itself is dropped and the names
  // remain.
  EXPECT_EQ(util::rel_slash_path(L"C:\\repo", L"D:\\x\\y"), "x/y");
  EXPECT_EQ(util::rel_slash_path(L"\\\\?\\C:\\repo", L"\\\\?\\C:\\repo\\a/b.md"), "a/b.md");
  EXPECT_EQ(util::rel_slash_path(L"\\\\server\\share\\repo", L"\\\\server\\share\\repo\\x.md"), "x.md");
  // "Repo" and "repo" count as different here, so the root isn't stripped and its folder name
  // stays in the result.
  EXPECT_EQ(util::rel_slash_path(L"C:\\Repo", L"C:\\repo\\x.md"), "repo/x.md");
}
#else
TEST(RelSlashPath, PosixDropsNamesThatArentUnicode) {
  // The name with the broken byte is left out whole, so the result no longer leads to the file.
  EXPECT_EQ(util::rel_slash_path("/r", "/r/ok/bad\xFF/x.md"), "ok/x.md");
  // On POSIX a backslash is an ordinary character of a name and must not become a slash.
  EXPECT_EQ(util::rel_slash_path("/r", "/r/a\\b.md"), "a\\b.md");
}
#endif

TEST(WriteAtomic, CreatesParentsAndLeavesOnlyTheTarget) {
  TempDir dir;
  auto target = dir.at("sub/dir/new.md");
  ASSERT_TRUE(util::write_atomic(target, "hello\r\n"));
  EXPECT_EQ(dir.read("sub/dir/new.md"), "hello\r\n");
  std::vector<std::string> names;
  // Listing the whole folder, and not just looking for new.md, shows that no temporary file stays
  // behind after a success.
  for (auto& e : std::filesystem::directory_iterator(dir.at("sub/dir")))
    names.push_back(os::path_to_display_string(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"new.md"});

  // Empty content is a real write: the file stays and loses its old text.
  ASSERT_TRUE(util::write_atomic(target, ""));
  EXPECT_TRUE(dir.exists("sub/dir/new.md"));
  EXPECT_EQ(dir.read("sub/dir/new.md"), "");
}

TEST(WriteAtomic, ReplacesAnExistingFileWhole) {
  TempDir dir;
  // The old text is far longer than the new one, so any remainder of it would show.
  dir.write("a.md", std::string(10000, 'x'));
  ASSERT_TRUE(util::write_atomic(dir.at("a.md"), "short"));
  EXPECT_EQ(dir.read("a.md"), "short");
}

TEST(WriteAtomic, ConcurrentWritersOfOneTargetNeverTearIt) {
  TempDir dir;
  auto target = dir.at("race.md");
  // The two texts differ in letter and in length, so a mix of both, or a part of either, can be
  // told from a whole one.
  const std::string a(200000, 'a'), b(100000, 'b');
  std::thread t1([&] {
    // A single failed write is tolerated here; the test asks only that the file holds one whole
    // text at the end.
    for (int i = 0; i < 20; ++i) (void)util::write_atomic(target, a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 20; ++i) (void)util::write_atomic(target, b);
  });
  t1.join();
  t2.join();
  std::string got = dir.read("race.md");
  EXPECT_TRUE(got == a || got == b) << "torn content of size " << got.size();
}

TEST(WriteAtomic, RefusesAPathWithoutParent) {
  auto r = util::write_atomic(std::filesystem::path(), "x");
  ASSERT_FALSE(r);
  // An empty path is displayed as nothing, which is why the message begins with a space.
  EXPECT_EQ(r.error().text, " has no parent folder");
}

TEST(WriteAtomic, RefusesARootAlone) {
#ifdef _WIN32
  // The verbatim \\?\UNC\server\share is a root as a whole, like \\server\share, although it looks
  // as if it had parents.
  for (const wchar_t* root :
       {L"C:", L"C:\\", L"\\\\server\\share", L"\\\\server\\share\\", L"\\\\?\\C:\\", L"\\\\?\\UNC\\server\\share"}) {
    std::filesystem::path path(root);
    auto r = util::write_atomic(path, "x");
    ASSERT_FALSE(r) << os::path_to_display_string(path);
    EXPECT_EQ(r.error().kind, Error::Kind::Message);
    EXPECT_EQ(r.error().text, os::path_to_display_string(path) + " has no parent folder");
  }
#else
  GTEST_SKIP() << "drives, shares and verbatim roots are Windows paths; \"/\" alone is the only POSIX root";
#endif
}

TEST(WriteAtomic, ParentThatIsAFileIsAnIoErrorAndNothingIsLeft) {
  TempDir dir;
  dir.write("blocker", "x");
  auto r = util::write_atomic(dir.at("blocker/child.md"), "y");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Io);
  // The message names the parent and not child.md, because the parent is what can't be made into a
  // folder.
  EXPECT_TRUE(r.error().text.starts_with(os::path_to_display_string(dir.at("blocker")) + ": ")) << r.error().text;
  EXPECT_NE(r.error().text.find("(os error "), std::string::npos) << r.error().text;
  EXPECT_EQ(dir.read("blocker"), "x");
}

TEST(WriteAtomic, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  // A folder in the target's place makes the rename fail on every platform.
  dir.mkdir("target.md/inner");
  auto r = util::write_atomic(dir.at("target.md"), "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Io);
  // Here the message names the target, so a caller never gets to see the name of the temporary
  // file.
  EXPECT_TRUE(r.error().text.starts_with(os::path_to_display_string(dir.at("target.md")) + ": "));
  // After the failed rename the temporary file has no further use; its ending is what gives it
  // away here.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(os::path_to_display_string(e.path().filename()).ends_with(".tavrel-tmp"));
}

TEST(ReadFileText, KeepsBytesAndReportsFailuresAsIoErrors) {
  TempDir dir;
  dir.write("bom.md", "\xEF\xBB\xBF# T\r\nx");
  auto ok = util::read_file_text(dir.at("bom.md"));
  ASSERT_TRUE(ok);
  // The byte order mark and the CRLF come through unchanged, so removing them is left to the
  // caller.
  EXPECT_EQ(*ok, "\xEF\xBB\xBF# T\r\nx");

  // In UTF-8 0xE9 opens a sequence of three bytes, so at the end of the file it is ill-formed.
  // That is reported with the same Io kind as a failed read.
  dir.write("latin1.md", "caf\xE9");
  auto bad = util::read_file_text(dir.at("latin1.md"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Error::Kind::Io);
  EXPECT_EQ(bad.error().text, os::path_to_display_string(dir.at("latin1.md")) + ": stream did not contain valid UTF-8");

  auto missing = util::read_file_text(dir.at("nope.md"));
  ASSERT_FALSE(missing);
  // The system's own wording differs between platforms, so only the frame around it is checked.
  EXPECT_TRUE(missing.error().text.ends_with(")")) << missing.error().text;
  EXPECT_NE(missing.error().text.find(" (os error "), std::string::npos);

  dir.mkdir("folder");
  EXPECT_FALSE(util::read_file_text(dir.at("folder")));
}

TEST(ReadTextPrefix, CutsAtTheLimitAndAtBrokenCharacters) {
  TempDir dir;
  dir.write("a.md",
            "ab\xC3\xA9"
            "cd");  // "abécd"
  // The limit counts bytes. The é takes bytes 3 and 4, so a limit of 3 would split it and it is
  // left out, while 4 keeps it.
  EXPECT_EQ(util::read_text_prefix(dir.at("a.md"), 3), "ab");
  EXPECT_EQ(util::read_text_prefix(dir.at("a.md"), 4), "ab\xC3\xA9");
  EXPECT_EQ(util::read_text_prefix(dir.at("a.md"), 100),
            "ab\xC3\xA9"
            "cd");
  dir.write("b.md", "ok\xFFmore");
  // The prefix ends before the first broken byte, so a result shorter than the limit doesn't mean
  // that the file ended there.
  EXPECT_EQ(util::read_text_prefix(dir.at("b.md"), 100), "ok");
  // A file that can't be read gives nullopt, which differs from the empty string of an empty
  // prefix.
  EXPECT_EQ(util::read_text_prefix(dir.at("missing.md"), 10), std::nullopt);
}

TEST(UniquePath, CountsUpFromTwo) {
  TempDir dir;
  dir.write("notes.md", "");
  dir.write("notes-2.md", "");
  dir.write("README", "");
  dir.write(".env", "");
  dir.write("archive.tar.gz", "");
  EXPECT_EQ(util::unique_path(dir.path(), "fresh.md"), dir.at("fresh.md"));
  // notes.md and notes-2.md are both taken, so the count goes on to 3.
  EXPECT_EQ(util::unique_path(dir.path(), "notes.md"), dir.at("notes-3.md"));
  EXPECT_EQ(util::unique_path(dir.path(), "README"), dir.at("README-2"));
  // The leading dot doesn't start an extension, so the number goes at the end. In archive.tar.gz
  // only ".gz" counts as one, and the number goes before it.
  EXPECT_EQ(util::unique_path(dir.path(), ".env"), dir.at(".env-2"));
  EXPECT_EQ(util::unique_path(dir.path(), "archive.tar.gz"), dir.at("archive.tar-2.gz"));
}

TEST(SanitizeFileName, Table) {
  // Each forbidden or control character becomes a "-" of its own, dots and spaces go from the
  // ends, and a name with nothing left becomes "file". con.txt and Lpt1 get a "_" because Windows
  // reserves these names in any case and with any extension.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/b:c?.txt", "a-b-c-.txt"},
      {"  ..hidden. . ", "hidden"},
      {"...", "file"},
      {" ", "file"},
      {"", "file"},
      {"con.txt", "_con.txt"},
      {"Lpt1", "_Lpt1"},
      {"COM4.log", "COM4.log"},
      {"a\tb", "a-b"},
      {"x\xC2\x85y", "x-y"},  // U+0085 is a C1 control
      {"<a|b>*\"", "-a-b---"},
      {"\xE2\x80\x83name\xE2\x80\x83", "name"},  // em spaces trimmed
      {". x", " x"},                             // space exposed by removing the dot stays
  };
  for (const auto& c : cases) EXPECT_EQ(util::sanitize_file_name(c.in), c.want) << c.in;
}

TEST(SanitizeFileName, CutsLongNamesAtWholeCharacters) {
  // The name is 200 bytes long. The limit is 120 and ".pdf" is kept, which leaves 116 for the
  // "n"s.
  std::string name = std::string(196, 'n') + ".pdf";
  std::string got = util::sanitize_file_name(name);
  EXPECT_EQ(got.size(), 120u);
  EXPECT_TRUE(got.ends_with(".pdf"));

  // ".md" takes 3 of the 120 bytes. The 115 "a"s and one two-byte é fill the other 117, so the
  // result is exactly at the limit.
  std::string wide = std::string(115, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9.md";  // the é that crosses the limit goes
  got = util::sanitize_file_name(wide);
  EXPECT_LE(got.size(), 120u);
  EXPECT_TRUE(unicode::is_valid_utf8(got));
  EXPECT_EQ(got, std::string(115, 'a') + "\xC3\xA9.md");

  // With its dot the extension has 201 bytes and can't be kept whole, so only the limits of the
  // result are checked here.
  std::string long_ext = "a." + std::string(200, 'e');
  got = util::sanitize_file_name(long_ext);
  EXPECT_LE(got.size(), 120u);
  EXPECT_FALSE(got.empty());
}

// A cut never leaves a name that Windows would store under another name (a trailing
// "." or " " is stripped) or that hides the file (a leading ".").
TEST(SanitizeFileName, TrimsWhatTheCutExposes) {
  // In the first case the extension with its dot is 120 bytes and leaves no room for "a"; without
  // the dot 119 remain. In the second 121 bytes are cut to 120, the last of which is the space.
  struct Case {
    std::string in, want;
  } cases[] = {
      // Only the extension fits: the dot it begins with goes.
      {"a." + std::string(119, 'b'), std::string(119, 'b')},
      // The cut ends on the space before the last word.
      {std::string(119, 'a') + " b", std::string(119, 'a')},
      // The over-long extension is cut with the name, at its dot.
      {std::string(119, 'a') + "." + std::string(200, 'c'), std::string(119, 'a')},
      {std::string(118, 'a') + " ." + std::string(200, 'c'), std::string(118, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(util::sanitize_file_name(c.in), c.want) << c.in;
}

TEST(IsSkippedDir, Table) {
  // Whole names are matched by case, so "Build" is skipped and "BUILD" isn't, while the ending
  // ".xcodeproj" matches in either case. ".plans" is let through despite its dot, but ".Plans" is
  // not.
  for (const char* name : {".git", ".vscode", ".Plans", "node_modules", "Build", "target", "App.xcodeproj",
                           "App.XCODEPROJ", "Foo.app", "Foo.dSYM", "x.egg-info", "__pycache__"})
    EXPECT_TRUE(util::is_skipped_dir(name)) << name;
  for (const char* name : {".plans", "BUILD", "Target", "Node_modules", "notes.md", "", "features", "src"})
    EXPECT_FALSE(util::is_skipped_dir(name)) << name;
}

TEST(Today, UsesAFixedDateOnlyWhenTenBytesLong) {
  {
    // There is no 30 February: a value of the right length is returned as it stands, without a
    // look at the calendar.
    ScopedEnv env("TAVREL_TODAY", "2024-02-30");
    EXPECT_EQ(util::today(), "2024-02-30");
  }
  for (const char* ignored : {"2024-2-3", ""}) {
    ScopedEnv env("TAVREL_TODAY", ignored);
    std::string t = util::today();
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[4], '-');
    EXPECT_EQ(t[7], '-');
    EXPECT_NE(t, ignored);
    // Dates written year first sort as text in date order. The check needs a machine whose clock
    // isn't set before 2025.
    EXPECT_GE(t, "2025-01-01");
  }
}

TEST(Today, IgnoresAFixedDateThatIsntUnicode) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows environment holds UTF-16, so a value can't carry bytes that aren't UTF-8";
#else
  // Ten bytes, but not UTF-8: such a value counts as unset.
  ScopedEnv env("TAVREL_TODAY", std::string("2024-01-0\xFF"));
  std::string t = util::today();
  EXPECT_TRUE(unicode::is_valid_utf8(t)) << t;
  EXPECT_NE(t, "2024-01-0\xFF");
  // get_env reports the value as missing too, so a caller can't tell it from an unset variable.
  EXPECT_EQ(os::get_env("TAVREL_TODAY"), std::nullopt);
#endif
}

TEST(RandomU64, SeededSequenceIsSplitMix64PerThread) {
  // The variable stays set until both threads below have been joined, since they are the ones that
  // call random_u64.
  ScopedEnv env("SCRIVANA_ID_SEED", "0");
  // A fresh thread starts the sequence from its beginning.
  std::uint64_t first = 0, second = 0;
  std::thread([&] {
    first = util::random_u64();
    second = util::random_u64();
  }).join();
  // These are the first two SplitMix64 outputs for seed 0, so another generator or another way of
  // seeding would fail here.
  EXPECT_EQ(first, 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(second, 0x6E789E6AA1B965F4ULL);
  std::uint64_t again = 0;
  std::thread([&] { again = util::random_u64(); }).join();
  // Threads under one seed repeat each other's numbers, so seeded values are not unique across
  // threads.
  EXPECT_EQ(again, 0xE220A8397B1DCDAFULL);
}

TEST(RandomU64, PlusSignAllowedOtherSeedsIgnored) {
  {
    ScopedEnv env("SCRIVANA_ID_SEED", "+0");
    std::uint64_t v = 0;
    std::thread([&] { v = util::random_u64(); }).join();
    EXPECT_EQ(v, 0xE220A8397B1DCDAFULL);
  }
  // A seed has to be valid as a whole. Reading " 0" or "0x10" only as far as it goes would give
  // seed 0 and the known first value; 18446744073709551616 is 2^64, one more than fits.
  for (const char* bad : {"-1", " 0", "0x10", "18446744073709551616", "", "+"}) {
    ScopedEnv env("SCRIVANA_ID_SEED", bad);
    std::uint64_t a = 0, b = 0;
    std::thread([&] {
      a = util::random_u64();
      b = util::random_u64();
    }).join();
    EXPECT_NE(a, 0xE220A8397B1DCDAFULL) << bad;
    // Two random draws match by chance only once in 2^64, so equal values mean that the generator
    // is stuck.
    EXPECT_NE(a, b) << bad;
  }
}

TEST(ContainsString, ExactBytes) {
  std::vector<std::string> list{"a/b.md", "C.md"};
  EXPECT_TRUE(util::contains_string(list, "a/b.md"));
  // Case counts here, even where the file system would treat both names as one file.
  EXPECT_FALSE(util::contains_string(list, "c.md"));
  EXPECT_FALSE(util::contains_string({}, ""));
}

}  // namespace

TEST(CrlfToLf, JoinsOnlyCrLfPairs) {
  EXPECT_EQ(util::crlf_to_lf("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(util::crlf_to_lf("a\rb\r\n\r"), "a\rb\n\r");
  // Only the second CR stands before an LF and is dropped. The CR LF that this leaves isn't joined
  // again, so a second call would change the text once more, to "\n\n".
  EXPECT_EQ(util::crlf_to_lf("\r\r\n\n"), "\r\n\n");
  EXPECT_EQ(util::crlf_to_lf(""), "");
}
