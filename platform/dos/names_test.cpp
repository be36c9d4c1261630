/*
 * Pins the DOS naming rules with tables of literal names, so a broken rule shows up as a named
 * failing case. The tests go from classifying a name, through its alias, to matching: a name that
 * fails the 8.3 check gets an alias, and a program may later give that alias back. They pass only
 * strings and set up no drives or files.
 */
#include "platform/dos/names.h"

#include <gtest/gtest.h>

namespace platform::dos {
namespace {

// The edges are eight characters before the full stop and three after it: AAAAAAAB just fits,
// X.TEXT is one too long.
TEST(DosNames, ShortNamesAreEightDotThreeOfDosCharacters) {
  struct Case {
    const char* name;
    bool short_name;
  } cases[] = {
      {"README.TXT", true}, {"readme.txt", true}, {"A", true},          {"MAILBOX.IDX", true},
      {"A_B-C~1.$$$", true}, {"TOOLONGNAME.TXT", false}, {"X.TEXT", false}, {"a b.txt", false},
      {"a.b.c", false},      {".bashrc", false},          {"x.", false},     {"", false},
      {"café.txt", false},   {"AAAAAAAB", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.short_name) << c.name;
}

TEST(DosNames, AliasesAreFixedByTheLongNameAlone) {
  // These values must never change: aliases stored in settings and name files rely on them.
  struct Case {
    const char* long_name;
    const char* alias;
  } cases[] = {
      {"Quarterly report.pdf", "QUAR~BWA.PDF"},
      {"Quarterly Report.pdf", "QUAR~ISA.PDF"},
      {".bashrc", "BASH~MUW"},
      {"archive.tar.gz", "ARCH~BY7.GZ"},
      {"日本.txt", "_~4LZ.TXT"},
      {"notes.markdown", "NOTE~3CL.MAR"},
  };
  // The two Quarterly names differ in the case of one letter yet hash differently; .bashrc shows
  // that a leading full stop starts no extension.
  for (const Case& c : cases) {
    EXPECT_EQ(ShortAlias(c.long_name), c.alias) << c.long_name;
    EXPECT_TRUE(IsShortName(c.alias)) << c.alias;
    EXPECT_EQ(DosNameOf(c.long_name), c.alias);
  }
  EXPECT_EQ(DosNameOf("names.nmy"), "NAMES.NMY");
}

TEST(DosNames, GivenNamesMatchInAnyCaseOrByAlias) {
  EXPECT_TRUE(NameMatches("README.TXT", "readme.txt"));
  EXPECT_TRUE(NameMatches("quar~bwa.pdf", "Quarterly report.pdf"));
  EXPECT_TRUE(NameMatches("Quarterly REPORT.pdf", "Quarterly report.pdf"));
  // The alias belongs to the other spelling; this one has QUAR~ISA.PDF.
  EXPECT_FALSE(NameMatches("QUAR~BWA.PDF", "Quarterly Report.pdf"));
  EXPECT_FALSE(NameMatches("README", "readme.txt"));
}

TEST(DosNames, WildcardsMatchTheEightAndThreeFields) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README.TXT", true}, {"*.*", "README", true},      {"*.TXT", "readme.txt", true},
      {"*.TXT", "README.TX", false}, {"*.NM?", "X.NMY", true},    {"*.NM?", "X.NM", true},
      {"A*.*", "ABC.D", true},       {"A*.*", "BA.D", false},
      {"*", "README", true},       {"*", "README.TXT", false},    {"R?ADME.*", "README.1", true},
      {"README.TXT", "README.TXT", true}, {"README.TXT", "README.TXS", false},
      {"*.*", ".", true},          {"*.*", "..", true},
  };
  // *.NM? takes X.NM because ? also matches the end of a field, while * alone leaves the extension
  // field empty and so refuses README.TXT.
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosNames, NewNamesRefuseSeparatorsWildcardsAndControls) {
  EXPECT_TRUE(IsValidNewName("NEW FILE.TXT"));
  EXPECT_TRUE(IsValidNewName("X"));
  for (const char* bad : {"", ".", "..", "A*", "A?", "A/B", "A\\B", "A:B", "A\tB"}) EXPECT_FALSE(IsValidNewName(bad)) << bad;
}

}  // namespace
}  // namespace platform::dos
