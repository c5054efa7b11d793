/*
 * Checks how the label reader turns keyword text into image geometry, working upward from single
 * lookups to whole labels. The keyword tests call FindKeyword, GetKeywordInt and GetKeywordString
 * on a text block that ends in a NUL byte. The label tests store their text in a MemoryFile, open
 * it and pass the handle to ReadPdsLabel in a PdsImageInfo, which also carries the results back.
 * Variable-length labels take the same path, with PdsRecord encoding each line first. The last
 * groups call ReadLabelRecords and ReadRecord directly, where the caller frees the returned block,
 * and make allocations fail at successive points.
 */
#include "readers/pds_label.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "support/bytes.h"
#include "support/pds_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::MemoryFile;
using testing_support::PdsRecord;

// Carries the return value and the filled-in structure out of one read. The file is closed by the
// time a test sees this, so info.hFile must not be used again.
struct LabelResult {
  BOOL bAccepted = FALSE;
  PdsImageInfo info{};
};

// The file has to be open before ReadPdsLabel runs, because the reader is given its input through
// info.hFile. The checks in here are EXPECTs, since gtest's ASSERT macros cannot be used in a
// function that returns a value.
LabelResult ReadLabelOf(const std::vector<BYTE>& file) {
  MemoryFile f("/pds/label.img", file);
  LabelResult r;
  r.info.hFile = _lopen(f.path(), OF_READ);
  EXPECT_NE(r.info.hFile, HFILE_ERROR);
  // Counted after the open and compared before the close, so blocks belonging to the file handle
  // do not disturb the balance. Since every label test passes through here, refused labels are
  // checked for leftovers too.
  const std::size_t heap = kernel::HeapBlockCount();
  r.bAccepted = ReadPdsLabel(&r.info);
  EXPECT_EQ(kernel::HeapBlockCount(), heap) << "the label reader left a heap block";
  _lclose(r.info.hFile);
  return r;
}

// Copies by iterator range rather than as a C string, so that NUL bytes inside the text reach the
// file.
LabelResult ReadLabel(const std::string& text) {
  return ReadLabelOf(std::vector<BYTE>(text.begin(), text.end()));
}

// A label stored in variable-length records, one record a line.
std::vector<BYTE> RecordLabel(const std::vector<std::string>& lines) {
  Bytes b;
  for (const auto& line : lines) b.append(PdsRecord(line));
  return b.data();
}

// FindKeyword over a text laid out as the label block is: the text, then
// the end byte.
struct Found {
  // The cases below expect -1 for an absent keyword, 0 for one with nothing after it, and 1 for
  // one with a value. A quoted name followed by a colon and a number N gives N + 1, so 1 also
  // stands for a name without a number.
  int status;
  std::string value;
  // How far the lookup moved nScanPos from its starting value; 0 means it was left alone.
  LONG scanAdvance;
};
// The length passed on includes the end byte. The scan position starts at 100 instead of 0, so a
// lookup that stored an absolute position instead of adding to the old one would show up in
// scanAdvance.
Found Find(const std::string& text, const char* keyword) {
  std::string block = text;
  block.push_back('\0');
  PdsImageInfo info{};
  info.nScanPos = 100;
  char value[PDS_VALUE_BYTES];
  // Filling the buffer with a non-zero character means an empty or short value compares equal only
  // if FindKeyword writes the terminator itself. The 99 in status serves the same end: it is none
  // of the expected results.
  std::memset(value, 'x', sizeof value);
  int status = 99;
  FindKeyword(block.c_str(), static_cast<LONG>(block.size()), keyword, &status, value, &info);
  EXPECT_FALSE(info.bFailed);
  return {status, value, info.nScanPos - 100};
}

// The first match settles the lookup, and a rejected one is not followed by a search further on.
// For the cut-off number, the bytes after the colon are two blanks and 12345: the three bytes past
// the first blank are a blank, 1 and 2, so 12 is read and the status is 13.
TEST(PdsKeyword, FindsTheFirstOccurrenceAndItsValue) {
  struct Case {
    const char* text;
    const char* keyword;
    int status;
    const char* value;
  } cases[] = {
      {"LINES = 800\r\n", "LINES", 1, "800"},
      {"LINES=800 ", "LINES", 1, "800"},
      {"  LINES = 800 <PIXELS>", "LINES", 1, "800"},
      {"X = 1\nLINES\t=\t\t42", "LINES", 1, "42"},
      {"LINES = 800", "SAMPLES", -1, ""},
      // The first occurrence follows a printable character: absent, though
      // a proper statement comes later.
      {"IMAGE_LINES = 5\nLINES = 800", "LINES", -1, ""},
      {"NOTE = \"LINES\" LINES = 800", "LINES", -1, ""},
      // A control byte or one from 0x80 on counts as a separator.
      {"\x01LINES = 7", "LINES", 1, "7"},
      {"\xC0LINES = 7", "LINES", 1, "7"},
      // No blank and no equals sign up to the end.
      {"LINES", "LINES", 0, ""},
      {"LINES=", "LINES", 1, ""},
      {"TARGET_NAME = \"NEP TUNE\" X", "TARGET_NAME", 1, "NEP TUNE"},
      {"TARGET_NAME = 'NEP TUNE' X", "TARGET_NAME", 1, "NEP TUNE"},
      {"TARGET_NAME = \"NEP TUNE", "TARGET_NAME", 1, "NEP TUNE"},
      // A quoted name with a record number behind a colon: N + 1.
      {"^IMAGE = \"C.IMG\":5", "^IMAGE", 6, "C.IMG"},
      {"^IMAGE = 'C.IMG':12 ", "^IMAGE", 13, "C.IMG"},
      {"^IMAGE = \"C.IMG\": 7", "^IMAGE", 1 + 7, "C.IMG"},
      // The number is read only up to the third byte past the first blank.
      {"^IMAGE = \"C.IMG\":  12345", "^IMAGE", 1 + 12, "C.IMG"},
      {"^IMAGE = \"C.IMG\":X", "^IMAGE", 1, "C.IMG"},
      {"^IMAGE = \"C.IMG\" :5", "^IMAGE", 1, "C.IMG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Found f = Find(c.text, c.keyword);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.value, c.value);
  }
}

// The step is six characters whatever the keyword's length: "OBJECT " has seven with its blank and
// LINES has five, yet both advance by 6. In the first line the match starts at 4, behind "ABC" and
// the newline, which gives 10. A rejected match leaves the position unmoved.
TEST(PdsKeyword, AFoundKeywordMovesTheScanPositionBehindItsSixthCharacter) {
  EXPECT_EQ(Find("ABC\nOBJECT = IMAGE", "OBJECT ").scanAdvance, 4 + 6);
  EXPECT_EQ(Find("OBJECT = IMAGE", "OBJECT ").scanAdvance, 6);
  EXPECT_EQ(Find("LINES", "LINES").scanAdvance, 6);  // found, though without a value
  EXPECT_EQ(Find("XOBJECT = IMAGE", "OBJECT ").scanAdvance, 0);
}

// The string limit is 255 characters, so 400 A's come back as 255. The integer limit is shorter
// and is tested separately, with a value whose meaning changes when it is cut.
TEST(PdsKeyword, ValuesAreCutAtTheirLimits) {
  const std::string longValue(400, 'A');
  const Found f = Find("NOTE = " + longValue + " ", "NOTE");
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.value, std::string(255, 'A'));

  // Integer values are read from their first 79 characters.
  std::string digits = std::string(78, '0') + "12";
  // The value has 80 characters: 78 zeros, then 1 and 2. Its first 79 end in the 1, so the result
  // is 1, where the uncut text would give 12. The end byte is appended as a character because a
  // string literal would lose it.
  std::string block = "LINES = " + digits + '\0';
  PdsImageInfo info{};
  LONG n = -1;
  int status = 0;
  GetKeywordInt(block.c_str(), static_cast<LONG>(block.size()), "LINES", 9, &n, &status, &info);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(n, 1);
}

// The status tells why the default 33 was used: -1 for a missing keyword, 0 for a value that does
// not start with a number. "N =" gives 0 here, although FindKeyword itself reports 1 for a bare
// "LINES=". Reading stops at the first character that does not belong to a decimal integer, so
// 2#1111# is 2 and not 15, and 8966.31 is 8966.
TEST(PdsKeyword, IntegerLookupReadsALeadingNumberOrGivesTheDefault) {
  struct Case {
    const char* text;
    int status;
    LONG result;
  } cases[] = {
      {"N = 800", 1, 800},
      {"N = -12", 1, -12},
      {"N = +7", 1, 7},
      {"N = 12ABC", 1, 12},
      {"N = 2#1111#", 1, 2},
      {"N = 8966.31", 1, 8966},
      {"N = \" 42\"", 1, 42},
      {"N = ABC", 0, 33},
      {"N = -", 0, 33},
      {"N =", 0, 33},
      {"X = 1", -1, 33},
      {"N = 40000", 1, 40000},
      {"N = 2147483647", 1, 2147483647},
      {"N = -2147483648", 1, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string block = std::string(c.text) + '\0';
    PdsImageInfo info{};
    LONG n = 0;
    int status = 0;
    GetKeywordInt(block.c_str(), static_cast<LONG>(block.size()), "N", 33, &n, &status, &info);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(n, c.result);
    EXPECT_FALSE(info.bFailed);
  }
}

// Overflow is reported through bFailed, not through the status, so callers have to look at the
// flag. The pointer form "X":2147483647 fails although the number itself fits, because
// FindKeyword's N + 1 would be 2147483648.
TEST(PdsKeyword, ANumberBeyondThirtyTwoBitsFailsTheLookup) {
  for (const char* text : {"N = 2147483648", "N = -2147483649", "N = 99999999999999999999",
                           "N = \"X\":2147483647", "N = \"X\":99999999999"}) {
    SCOPED_TRACE(text);
    std::string block = std::string(text) + '\0';
    PdsImageInfo info{};
    LONG n = 0;
    int status = 0;
    GetKeywordInt(block.c_str(), static_cast<LONG>(block.size()), "N", 33, &n, &status, &info);
    EXPECT_TRUE(info.bFailed);
  }
}

// The keyword is matched as written, here in lower case, and the value alone is raised to upper
// case. The default is handed back unchanged, as "none" shows. Both lookups share one buffer, so
// the second must overwrite VOYAGER 2.
TEST(PdsKeyword, StringLookupUpperCasesTheValueOrGivesTheDefault) {
  std::string block = std::string("name = 'Voyager 2'") + '\0';
  PdsImageInfo info{};
  char result[PDS_VALUE_BYTES];
  int status = 0;
  GetKeywordString(block.c_str(), static_cast<LONG>(block.size()), "name", "none", result, &status,
                   &info);
  EXPECT_EQ(status, 1);
  EXPECT_STREQ(result, "VOYAGER 2");
  GetKeywordString(block.c_str(), static_cast<LONG>(block.size()), "TYPE", "none", result, &status,
                   &info);
  EXPECT_EQ(status, -1);
  EXPECT_STREQ(result, "none");
}

// What a label makes of the image's geometry; a field left empty is not
// checked for that label.
struct GeometryCase {
  // Shown in the trace when a check fails, so it should identify the case by itself.
  const char* what;
  std::string label;
  // The cases set these fields with designated initialisers, which C++ requires in declaration
  // order. Reordering the fields, or adding one in the wrong place, breaks the table below.
  std::optional<LONG> lines = std::nullopt;
  std::optional<LONG> lineSamples = std::nullopt;
  std::optional<LONG> sampleBits = std::nullopt;
  std::optional<LONG> recordBytes = std::nullopt;
  std::optional<LONG> imageRecord = std::nullopt;
  std::optional<LONG> imageOffset = std::nullopt;
  std::optional<LONG> histogramRecord = std::nullopt;
  std::optional<LONG> prefixBytes = std::nullopt;
  std::optional<LONG> suffixBytes = std::nullopt;
};

// A NUL typed into a literal would end the text when the std::string is built from it, so '@'
// stands in for it. A label passed through here can therefore not contain a real '@'.
std::string WithNuls(std::string text) {
  std::replace(text.begin(), text.end(), '@', '\0');
  return text;
}

// Record numbers count from 1, so ^IMAGE = 3 with 800-byte records puts the image at (3 - 1) * 800
// = 1600. In the older style the offset is the header's size, 2 * 100 = 200. Without a pointer or
// header the image starts behind one label record: at 512 by default, at 100 with
// LABEL_RECORD_BYTES = 100. The last case counts 30 file records less 2 label records, which gives
// 28 lines.
TEST(PdsLabel, LabelsGiveTheirGeometry) {
  const std::vector<GeometryCase> cases = {
      {.what = "an image object with a record pointer: the documented geometry",
       .label =
           "RECORD_BYTES = 800\nFILE_RECORDS = 802\nLABEL_RECORDS = 2\n^IMAGE = 3\n"
           "OBJECT = IMAGE\n LINES = 800\n LINE_SAMPLES = 800\n SAMPLE_BITS = 8\nEND_OBJECT = IMAGE\n"
           "END\n",
       .lines = 800,
       .lineSamples = 800,
       .sampleBits = 8,
       .recordBytes = 800,
       .imageRecord = 3,
       .imageOffset = 1600,
       .histogramRecord = 0,
       .prefixBytes = 0,
       .suffixBytes = 0},
      {.what = "a file type alone takes every default",
       .label = "FILE_TYPE = IMAGE\n",
       .lines = 512,
       .lineSamples = 512,
       .sampleBits = 8,
       .recordBytes = 512,
       .imageRecord = 0,
       .imageOffset = 512},
      // IMAGE_POINTER puts the image behind the header records.
      {.what = "the older label style",
       .label =
           "FILE_TYPE = IMAGE_FILE\nHEADER_RECORDS = 2\nHEADER_RECORD_BYTES = 100\nIMAGE_LINES = 6\n"
           "IMAGE_RECORDS = 3\nIMAGE_RECORD_BYTES = 40\nLINE_SAMPLES = 16\nLABEL_RECORDS = 1\n"
           "LINE_PREFIX_BYTES = 2\nLINE_SUFFIX_BYTES = 1\nIMAGE_POINTER = 'X'\n",
       .lines = 6,
       .lineSamples = 16,
       .sampleBits = 8,
       .recordBytes = 16 + 2 + 1,
       .imageOffset = 200,
       .prefixBytes = 2,
       .suffixBytes = 1},
      // 6 lines in 3 records of 40 bytes: a line every 20 bytes.
      {.what = "two lines to a record halve the record size",
       .label = "FILE_TYPE = IMAGE\nIMAGE_RECORDS = 3\nIMAGE_RECORD_BYTES = 40\nLINES = 6\nLINE_SAMPLES "
                "= 16\n",
       .recordBytes = 20},
      {.what = "a lower-case label reads as upper case",
       .label = "record_bytes = 10\nfile_records = 5\nlabel_records = 1\n^image = 2\nobject = image\n"
                " lines = 4\n line_samples = 10\n sample_bits = 8\nend_object\nend\n",
       .lines = 4,
       .lineSamples = 10,
       .imageRecord = 2,
       .imageOffset = 10},
      {.what = "NUL bytes in the label read as blanks",
       .label = WithNuls("FILE_TYPE = IMAGE\nLINES@=@7\nLINE_SAMPLES = 9\n"),
       .lines = 7,
       .lineSamples = 9},
      // LABEL_RECORD_BYTES comes first: RECORD_BYTES's first occurrence
      // follows an underscore, so the record size is LINE_SAMPLES, else 512.
      {.what = "a record size after an underscore counts as absent, with line samples",
       .label = "FILE_TYPE = IMAGE\nLABEL_RECORD_BYTES = 100\nRECORD_BYTES = 300\nLINES = 2\n"
                "LINE_SAMPLES = 200\n",
       .recordBytes = 200,
       .imageOffset = 100},
      {.what = "a record size after an underscore counts as absent, without line samples",
       .label = "FILE_TYPE = IMAGE\nLABEL_RECORD_BYTES = 100\nRECORD_BYTES = 300\nLINES = 2\n",
       .lineSamples = 512,
       .recordBytes = 512},
      // NUMBER_OF_LINES holds the first "LINES": the line count takes its
      // default, the image records, else the records behind the label.
      {.what = "lines inside another keyword are not found: the image records",
       .label =
           "FILE_TYPE = IMAGE\nNUMBER_OF_LINES = 9\nLINES = 4\nIMAGE_RECORDS = 5\nLINE_SAMPLES = 8\n"
           "FILE_RECORDS = 30\n",
       .lines = 5},
      {.what = "lines inside another keyword are not found: the records behind the label",
       .label = "FILE_TYPE = IMAGE\nNUMBER_OF_LINES = 9\nLINES = 4\nLINE_SAMPLES = 8\nRECORD_BYTES = 8\n"
                "FILE_RECORDS = 30\nLABEL_RECORDS = 2\n",
       .lines = 28},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LabelResult r = ReadLabel(c.label);
    // A refused label ends the whole test here, because its geometry would have no meaning. The
    // field checks that follow are EXPECTs, so one wrong field does not hide the others.
    ASSERT_TRUE(r.bAccepted);
    EXPECT_FALSE(r.info.bVariableLength);
    auto check = [](const std::optional<LONG>& want, LONG got, const char* field) {
      if (want) {
        EXPECT_EQ(got, *want) << field;
      }
    };
    check(c.lines, r.info.nLines, "lines");
    check(c.lineSamples, r.info.nLineSamples, "line samples");
    check(c.sampleBits, r.info.nSampleBits, "sample bits");
    check(c.recordBytes, r.info.nRecordBytes, "record bytes");
    check(c.imageRecord, r.info.nImageRecord, "image record");
    check(c.imageOffset, r.info.lImageOffset, "image offset");
    check(c.histogramRecord, r.info.nHistogramRecord, "histogram record");
    check(c.prefixBytes, r.info.nLinePrefixBytes, "prefix bytes");
    check(c.suffixBytes, r.info.nLineSuffixBytes, "suffix bytes");
  }
}

// The unit is ignored: 63 is a record number, so the offset is (63 - 1) * 10 = 620 and not a byte
// position. The third form has no blank around the equals sign and is still found, since no
// earlier keyword in this label begins with ^IMAGE.
TEST(PdsLabel, APointerWithAByteUnitStillCountsRecords) {
  for (const char* pointer : {"^IMAGE = 63", "^IMAGE = 63 <BYTES>", "^IMAGE=63 <BYTES>"}) {
    SCOPED_TRACE(pointer);
    const LabelResult r = ReadLabel(std::string("RECORD_BYTES = 10\n") + pointer +
                                    "\nOBJECT = IMAGE\n LINES = 2\n LINE_SAMPLES = 10\nEND_OBJECT\n");
    ASSERT_TRUE(r.bAccepted);
    EXPECT_EQ(r.info.nImageRecord, 63);
    EXPECT_EQ(r.info.lImageOffset, 620);
  }
}

// With no blank after its name, ^IMAGE=63 cannot be told from a longer name that begins the same
// way, so the earlier ^IMAGE_HISTOGRAM supplies 57. The order of the two statements matters to
// this result.
TEST(PdsLabel, WithoutAPointerWithABlankTheHistogramPointerIsTaken) {
  const LabelResult r = ReadLabel(
      "RECORD_BYTES = 10\n^IMAGE_HISTOGRAM = 57\n^IMAGE=63\nOBJECT = IMAGE\n LINES = 2\n"
      " LINE_SAMPLES = 10\nEND_OBJECT\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nImageRecord, 57);
}

// The quoted name is not followed to another file; the record number applies to the file being
// read. A number behind a colon is used as it stands, so 5 gives offset 40. The 7 inside the
// parentheses is not picked up, and without a usable number the record is 1, at offset 0.
TEST(PdsLabel, AFileNamePointerReadsFromThisFile) {
  struct Case {
    const char* pointer;
    LONG record;
  } cases[] = {
      {"^IMAGE = \"C0896631.IMG\"", 1},
      {"^IMAGE = \"C0896631.IMG\":5", 5},
      {"^IMAGE = (\"C0896631.IMG\", 7)", 1},
      {"^IMAGE = C0896631.IMG", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    // IMAGE_POINTER is not looked at once the pointer gave a name.
    const LabelResult r = ReadLabel(std::string("RECORD_BYTES = 10\nHEADER_RECORDS = 3\n") + c.pointer +
                                    "\nIMAGE_POINTER = 'X'\nOBJECT = IMAGE\n LINES = 2\n"
                                    " LINE_SAMPLES = 10\nEND_OBJECT\n");
    ASSERT_TRUE(r.bAccepted);
    EXPECT_EQ(r.info.nImageRecord, c.record);
    EXPECT_EQ(r.info.lImageOffset, (c.record - 1) * 10);
  }
}

// The object's own name selects the pointer: BROWSE_IMAGE leads to ^BROWSE_IMAGE = 4, although
// ^IMAGE = 9 stands before it. The IMAGE_HISTOGRAM object in front is passed over and does not end
// the scan. IMAGE_IMAGE, tried further down, is an exception to the rule in the test's name.
TEST(PdsLabel, ImageObjectsAreThoseWhoseNameEndsInImage) {
  const LabelResult browse = ReadLabel(
      "RECORD_BYTES = 10\n^IMAGE = 9\n^BROWSE_IMAGE = 4\nOBJECT = IMAGE_HISTOGRAM\nEND_OBJECT\n"
      "OBJECT = BROWSE_IMAGE\n LINES = 3\n LINE_SAMPLES = 10\nEND_OBJECT\n");
  ASSERT_TRUE(browse.bAccepted);
  EXPECT_EQ(browse.info.nImageRecord, 4);
  EXPECT_EQ(browse.info.nLines, 3);

  // Neither IMAGE_HISTOGRAM nor IMAGE_IMAGE is an image object, and without
  // a FILE_TYPE nothing else describes an image.
  for (const char* name : {"IMAGE_HISTOGRAM", "IMAGE_IMAGE", "TABLE"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadLabel(std::string("^IMAGE = 9\nOBJECT = ") + name +
                           "\n LINES = 3\n LINE_SAMPLES = 10\nEND_OBJECT\n")
                     .bAccepted);
  }
}

// The name has 46 characters and its first 31 are all Q, so the _IMAGE ending lies wholly in the
// part that is cut. The object must still count as an image, and the shortened name must still
// find its pointer.
TEST(PdsLabel, ALongObjectNameIsCutAtThirtyOneCharacters) {
  const std::string name = std::string(40, 'Q') + "_IMAGE";
  const LabelResult r = ReadLabel("RECORD_BYTES = 10\n^" + name + " = 6\nOBJECT = " + name +
                                  "\n LINES = 3\n LINE_SAMPLES = 10\nEND_OBJECT\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nImageRecord, 6);
  // A long FILE_TYPE value is cut as well, and still begins with IMAGE.
  EXPECT_TRUE(ReadLabel("FILE_TYPE = IMAGE" + std::string(300, 'X') + "\n").bAccepted);
}

// Keywords are looked up across the whole label, so later image objects have to be blanked or
// their LINES = 7 would be taken for the first object's. Several follow here, to show that the
// blanking does not stop after one. The line count then comes from the records: 2 to 5 inclusive
// are 4.
TEST(PdsLabel, OnlyTheFirstImageObjectsKeywordsCount) {
  const std::string second = "OBJECT = BROWSE_IMAGE\n LINES = 7\n LINE_SAMPLES = 9\nEND_OBJECT\n";
  const LabelResult r = ReadLabel(
      "RECORD_BYTES = 10\nFILE_RECORDS = 5\n^IMAGE = 2\nOBJECT = IMAGE\n SAMPLE_BITS = 8\n"
      "END_OBJECT\n" +
      second + second + second + "OBJECT = IMAGE\n LINES = 7\nEND_OBJECT\n");
  ASSERT_TRUE(r.bAccepted);
  // Neither LINES nor LINE_SAMPLES can be found: the records after the
  // pointer's and the record size stand in.
  EXPECT_EQ(r.info.nLines, 4);
  EXPECT_EQ(r.info.nLineSamples, 10);
}

// Blanking needs an END_OBJECT to mark where it stops. Without one the second object's text stays,
// and its 3 and 6 are found in place of the 4 and 10 that the records would give.
TEST(PdsLabel, ALaterImageObjectWithoutEndObjectIsNotBlanked) {
  const LabelResult r = ReadLabel(
      "RECORD_BYTES = 10\nFILE_RECORDS = 5\n^IMAGE = 2\nOBJECT = IMAGE\n SAMPLE_BITS = 8\n"
      "END_OBJECT\nOBJECT = BROWSE_IMAGE\n LINES = 3\n LINE_SAMPLES = 6\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nLines, 3);
  EXPECT_EQ(r.info.nLineSamples, 6);
}

// The scan looks for OBJECT followed by a blank. "END_OBJECT = TABLE" contains that text behind an
// underscore, which makes the lookup report it as absent. "END_OBJECT" at the end of a line has no
// blank after it, so the search passes over it, and "OBJECT=IMAGE" is passed over for the same
// reason.
TEST(PdsLabel, TheObjectScanEndsAtAnObjectAfterAPrintableCharacter) {
  // "END_OBJECT = TABLE" ends the scan: the image object behind it is not seen.
  EXPECT_FALSE(ReadLabel("^IMAGE = 2\nOBJECT = TABLE\nEND_OBJECT = TABLE\nOBJECT = IMAGE\n"
                         " LINES = 2\n LINE_SAMPLES = 4\nEND_OBJECT = IMAGE\n")
                   .bAccepted);
  // An END_OBJECT that ends its line does not.
  EXPECT_TRUE(ReadLabel("^IMAGE = 2\nOBJECT = TABLE\nEND_OBJECT\nOBJECT = IMAGE\n"
                        " LINES = 2\n LINE_SAMPLES = 4\nEND_OBJECT = IMAGE\n")
                  .bAccepted);
  // Without blanks the statement is not seen at all.
  EXPECT_FALSE(
      ReadLabel("^IMAGE = 2\nOBJECT=IMAGE\n LINES = 2\n LINE_SAMPLES = 4\nEND_OBJECT\n").bAccepted);
}

// A FILE_TYPE other than an image overrules a pointer and an image object that would otherwise be
// enough. Bare LINES and LINE_SAMPLES do not make an image either, and an empty file is refused
// like any other label without one.
TEST(PdsLabel, TheFileTypeDecidesWhetherTheLabelDescribesAnImage) {
  const std::string object = "OBJECT = IMAGE\n LINES = 2\n LINE_SAMPLES = 4\nEND_OBJECT\n";
  EXPECT_TRUE(ReadLabel("^IMAGE = 2\n" + object).bAccepted);
  EXPECT_FALSE(ReadLabel("FILE_TYPE = TABLE\n^IMAGE = 2\n" + object).bAccepted);
  // Without FILE_TYPE an image object needs a pointer.
  EXPECT_FALSE(ReadLabel(object).bAccepted);
  EXPECT_FALSE(ReadLabel("LINES = 2\nLINE_SAMPLES = 4\n").bAccepted);
  EXPECT_FALSE(ReadLabel("").bAccepted);
}

// The file type alone would place the image behind the label; the pointer has to win, which gives
// (63 - 1) * 10 = 620.
TEST(PdsLabel, AFileTypeWithAnImageObjectStillTakesThePointer) {
  const LabelResult r = ReadLabel(
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 10\n^IMAGE = 63\nOBJECT = IMAGE\n LINES = 2\n"
      " LINE_SAMPLES = 10\nEND_OBJECT\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nImageRecord, 63);
  EXPECT_EQ(r.info.lImageOffset, 620);
}

// With a prefix given, the record size is worked out from the line: 800 samples of 8 bits are 800
// bytes, and 12 more make 812. The label's own RECORD_BYTES = 2000 is then overruled.
TEST(PdsLabel, PrefixAndSuffixBytesMakeTheRecordSize) {
  const LabelResult r = ReadLabel(
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 2000\nLINES = 2\nLINE_SAMPLES = 800\nSAMPLE_BITS = 8\n"
      "LINE_PREFIX_BYTES = 12\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nRecordBytes, 812);
  EXPECT_EQ(r.info.nLinePrefixBytes, 12);
}

// The default is the record's bits divided by the samples, raised to 1, 4 or 8. With 800 samples,
// 100 bytes give 1 bit, 200 give 2 and become 4, 400 give 4, 500 give 5 and become 8, and 800 give
// 8. IMAGE_RECORDS equals LINES so that one record holds one line and the size is not divided.
TEST(PdsLabel, TheSampleBitsDefaultFollowsTheRecordSize) {
  struct Case {
    const char* size;
    LONG bits;
  } cases[] = {{"RECORD_BYTES = 100", 1},
               {"RECORD_BYTES = 200", 4},
               {"RECORD_BYTES = 400", 4},
               {"RECORD_BYTES = 500", 8},
               {"RECORD_BYTES = 800", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const LabelResult r = ReadLabel(std::string("FILE_TYPE = IMAGE\n") + c.size +
                                    "\nLINES = 2\nIMAGE_RECORDS = 2\nLINE_SAMPLES = 800\n");
    ASSERT_TRUE(r.bAccepted);
    EXPECT_EQ(r.info.nSampleBits, c.bits);
  }
}

TEST(PdsLabel, LargeImagesKeepTheirThirtyTwoBitSizes) {
  // Two lines to a record of 40000 bytes, 40000 lines: sizes a 16-bit
  // reader would wrap.
  const LabelResult r = ReadLabel(
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 20000\nLINES = 40000\nIMAGE_RECORDS = 20000\n"
      "LINE_SAMPLES = 20000\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nLines, 40000);
  EXPECT_EQ(r.info.nRecordBytes, 20000);
  EXPECT_EQ(r.info.nLineSamples, 20000);
  EXPECT_EQ(r.info.nSampleBits, 8);

  // The offset is (40001 - 1) * 1000 = 40000000. The record number is already beyond a signed
  // 16-bit value, and so is the product.
  const LabelResult pointer =
      ReadLabel("FILE_TYPE = IMAGE\nRECORD_BYTES = 1000\n^IMAGE = 40001\nLINES = 2\n");
  ASSERT_TRUE(pointer.bAccepted);
  EXPECT_EQ(pointer.info.lImageOffset, 40000000);
}

TEST(PdsLabel, GeometryThatCannotBeLaidOutIsRefused) {
  // IMAGE_RECORDS = 5 with 4 lines belongs to the zero divisions because the integer quotient 4 /
  // 5, the lines in a record, is 0 and is then divided by. The other labels are each built so that
  // one particular step fails, so changing a number may move the refusal to a different check.
  const char* refused[] = {
      // A division by zero.
      "FILE_TYPE = IMAGE\nIMAGE_RECORDS = 0\nLINES = 4\n",
      "FILE_TYPE = IMAGE\nIMAGE_RECORDS = 5\nLINES = 4\n",
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 0\nLABEL_RECORD_BYTES = 100\nLINES = 2\n"
      "LINE_SAMPLES = 4\nSAMPLE_BITS = 8\nLINE_PREFIX_BYTES = 1\n",
      "FILE_TYPE = IMAGE\nLINES = 2\nLINE_SAMPLES = 0\n",
      // No lines, no samples, or lines that do not advance.
      "FILE_TYPE = IMAGE\nLINES = 0\nIMAGE_RECORDS = 1\n",
      "FILE_TYPE = IMAGE\nLINES = -4\nIMAGE_RECORDS = -4\n",
      "FILE_TYPE = IMAGE\nLINES = 2\nLINE_SAMPLES = -3\nSAMPLE_BITS = 8\n",
      "FILE_TYPE = IMAGE\nRECORD_BYTES = -800\nLINES = 2\nLINE_SAMPLES = 800\nSAMPLE_BITS = 8\n",
      // Numbers and results beyond 32 bits.
      "FILE_TYPE = IMAGE\nLINES = 99999999999\n",
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 1000\n^IMAGE = 2000000000\nLINES = 2\n",
      "FILE_TYPE = IMAGE\nLINES = 2\nLINE_SAMPLES = 2000000000\nSAMPLE_BITS = 8\n"
      "LINE_SUFFIX_BYTES = 1\n",
      // Steps on the way beyond 32 bits, though the result would fit: the
      // record size in bits that the sample size follows,
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 300000000\nLINES = 1\nIMAGE_RECORDS = 1\n"
      "LINE_SAMPLES = 10000000\n",
      // the image's records counted back from an offset of -2^31,
      "FILE_TYPE = IMAGE\nLABEL_RECORDS = -1073741824\nLABEL_RECORD_BYTES = 2\n"
      "LINES = 4194816\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\n",
      // the bits of a line less one, and the bytes before the suffix.
      "FILE_TYPE = IMAGE\nLINES = 2\nIMAGE_RECORDS = 2\nLINE_SAMPLES = 2\n"
      "SAMPLE_BITS = -1073741824\nLINE_PREFIX_BYTES = 2147483647\n",
      "FILE_TYPE = IMAGE\nLINES = 2\nIMAGE_RECORDS = 2\nLINE_SAMPLES = 8\nSAMPLE_BITS = 8\n"
      "LINE_PREFIX_BYTES = 2147483647\nLINE_SUFFIX_BYTES = -100\n",
  };
  // In the last group it is an intermediate value that overflows. A record of 300000000 bytes has
  // 2400000000 bits, though divided by 10000000 samples that is just 240. Two samples of
  // -1073741824 bits make exactly -2^31, which cannot be lowered by one. An 8-byte line plus a
  // prefix of 2147483647 overflows before the suffix of -100 could bring it back into range.
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadLabel(text).bAccepted);
  }
}

// Defaults must be evaluated lazily for this label to pass; it differs from a refused one above in
// giving IMAGE_RECORDS. The record size is 4 sample bytes plus 1 prefix byte, and the offset is
// one label record of 100 bytes.
TEST(PdsLabel, ADefaultThatTheLabelReplacesIsNotComputed) {
  // The same zero record size, with the image records given: the division
  // of their default is never made, and the prefix gives the record size.
  const LabelResult r = ReadLabel(
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 0\nLABEL_RECORD_BYTES = 100\nLINES = 2\n"
      "IMAGE_RECORDS = 2\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\nLINE_PREFIX_BYTES = 1\n");
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nRecordBytes, 5);
  EXPECT_EQ(r.info.lImageOffset, 100);
}

// 70000 * 70000 is 4900000000, so the label stands or falls with whether that product is formed.
// In the small case the header ends at 7 * 7 = 49, while the record pointer would have given 100,
// so the result shows which of the two placed the image.
TEST(PdsLabel, TheHeaderSizeIsWorkedOutOnlyWhereItPlacesTheImage) {
  const std::string header = "HEADER_RECORDS = 70000\nHEADER_RECORD_BYTES = 70000\n";
  // A record pointer places the image: the header's size, beyond 32 bits,
  // is never needed.
  const LabelResult pointed = ReadLabel("FILE_TYPE = IMAGE\nRECORD_BYTES = 100\n^IMAGE = 2\n" + header +
                                        "LINES = 2\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\n");
  ASSERT_TRUE(pointed.bAccepted);
  EXPECT_EQ(pointed.info.lImageOffset, 100);
  // Without the pointer, or with an IMAGE_POINTER, the image follows the
  // header and its size refuses the label.
  EXPECT_FALSE(ReadLabel("FILE_TYPE = IMAGE\nRECORD_BYTES = 100\n" + header +
                         "LINES = 2\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\n")
                   .bAccepted);
  EXPECT_FALSE(ReadLabel("FILE_TYPE = IMAGE\nRECORD_BYTES = 100\n^IMAGE = 2\n" + header +
                         "IMAGE_POINTER = 'X'\nLINES = 2\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\n")
                   .bAccepted);
  // The same with a header that fits: the IMAGE_POINTER places the image
  // behind it.
  const LabelResult small = ReadLabel(
      "FILE_TYPE = IMAGE\nRECORD_BYTES = 100\n^IMAGE = 2\nHEADER_RECORDS = 7\nHEADER_RECORD_BYTES = 7\n"
      "IMAGE_POINTER = 'X'\nLINES = 2\nLINE_SAMPLES = 4\nSAMPLE_BITS = 8\n");
  ASSERT_TRUE(small.bAccepted);
  EXPECT_EQ(small.info.lImageOffset, 49);
}

// The records are joined into ordinary label text first, and the keyword lookups then work on that
// as they do for a plain label. The histogram's record number is taken from ^ENCODING_HISTOGRAM.
// The prefix stands after END to prove that the text stops there.
TEST(PdsLabel, AVariableLengthLabelIsRebuiltFromItsRecords) {
  const LabelResult r =
      ReadLabelOf(RecordLabel({"RECORD_TYPE = VARIABLE_LENGTH", "^ENCODING_HISTOGRAM = 9", "^IMAGE = 12",
                               "OBJECT = IMAGE", " LINES = 3", " LINE_SAMPLES = 5", " SAMPLE_BITS = 8",
                               "END_OBJECT", "END", " LINE_PREFIX_BYTES = 4"}));
  ASSERT_TRUE(r.bAccepted);
  EXPECT_TRUE(r.info.bVariableLength);
  EXPECT_EQ(r.info.nHistogramRecord, 9);
  EXPECT_EQ(r.info.nImageRecord, 12);
  EXPECT_EQ(r.info.nLines, 3);
  EXPECT_EQ(r.info.nLineSamples, 5);
  EXPECT_EQ(r.info.nLinePrefixBytes, 0);  // behind the END record
}

// Variable-length records carry their own lengths, so a record size of 0 does not keep the lines
// from advancing. It is accepted here and kept as it is.
TEST(PdsLabel, AVariableLengthLabelNeedsNoPositiveRecordSize) {
  const LabelResult r = ReadLabelOf(
      RecordLabel({"RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 0", "^IMAGE = 12", "OBJECT = IMAGE",
                   " LINES = 3", " LINE_SAMPLES = 5", " SAMPLE_BITS = 8", "END_OBJECT", "END"}));
  ASSERT_TRUE(r.bAccepted);
  EXPECT_EQ(r.info.nRecordBytes, 0);
}

// Returns the text that ReadLabelRecords builds and releases its block, which belongs to the
// caller. The null check has to return early, because EXPECT_NE lets the function run on.
std::string RebuiltText(const std::vector<BYTE>& file) {
  MemoryFile f("/pds/records.imq", file);
  PdsImageInfo info{};
  info.hFile = _lopen(f.path(), OF_READ);
  char* text = ReadLabelRecords(&info);
  _lclose(info.hFile);
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return {};
  // The block's last byte must stay NUL however long the label is; the string built below relies
  // on it to find its end.
  EXPECT_EQ(text[PDS_LABEL_BYTES - 1], '\0');
  std::string s(text);
  _ffree(text);
  return s;
}

// Each record becomes a line with a newline added. The lower-case "end" is ordinary text: only the
// upper-case record stops the reading, and it is itself part of the result.
TEST(PdsLabelRecords, TheTextRunsThroughTheEndRecord) {
  EXPECT_EQ(RebuiltText(RecordLabel({"A = 1", "end", "B = 22", "END", "C = 3"})),
            "A = 1\nend\nB = 22\nEND\n");
  // No END record: the end of the file ends the label, also a length cut short.
  Bytes cut;
  // The length announces 10 bytes but 5 follow. What is there still becomes a line.
  cut.append(PdsRecord("A = 1")).u16(10).str("B = 2");
  EXPECT_EQ(RebuiltText(cut), "A = 1\nB = 2\n");
  // An odd length is followed by a pad byte; an empty record is an empty line.
  Bytes odd;
  // The pad byte after ABC is 0xFF so that it would be visible if it leaked into the text. If it
  // were not skipped, it would also be taken for the first half of the next length.
  odd.u16(3).str("ABC").u8(0xFF).u16(0).u16(3).str("END").u8(0);
  EXPECT_EQ(RebuiltText(odd), "ABC\n\nEND\n");
}

// Forty lines of 1000 characters and a newline come to 40040, which must stay above
// PDS_LABEL_BYTES for anything to be cut. The END record lies behind the cut, so the full block
// has to end the text without it.
TEST(PdsLabelRecords, TextBeyondTheBlockIsCut) {
  Bytes b;
  const std::string line(1000, 'A');
  for (int i = 0; i < 40; ++i) b.append(PdsRecord(line));
  b.append(PdsRecord("END"));
  const std::string text = RebuiltText(b);
  EXPECT_EQ(text.size(), static_cast<std::size_t>(PDS_LABEL_BYTES - 1));
}

TEST(PdsRecords, ALengthIsUnsignedAndARecordIsCutAtTheEndOfTheFile) {
  Bytes b;
  // Both lengths would be negative as signed 16-bit numbers: 0xFFFF as -1 and 40000 as -25536. The
  // first record is complete and odd, so a pad byte follows it. The second announces 40000 bytes
  // but has 100.
  b.u16(0xFFFF).fill(0xFFFF, 0x5A).u8(0).u16(40000).fill(100, 7);
  MemoryFile f("/pds/long.imq", b);
  PdsImageInfo info{};
  info.hFile = _lopen(f.path(), OF_READ);
  LONG n = -1;
  BYTE* r = ReadRecord(&n, &info);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(n, 65535);
  // The last byte of the record, which shows that it was filled to its full length.
  EXPECT_EQ(r[65534], 0x5A);
  _ffree(r);
  r = ReadRecord(&n, &info);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(n, 100);
  _ffree(r);
  // At the end of the file the result is null with a length of 0, and bFailed stays clear: running
  // out of records is a normal end, not an error.
  EXPECT_EQ(ReadRecord(&n, &info), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(info.bFailed);
  _lclose(info.hFile);
}

// Each round lets the failure strike one allocation later, until the label is read without meeting
// it. Every round opens the file again, so the reader starts at its beginning, and the heap must
// balance whether the label was accepted or refused.
TEST(PdsLabel, EveryFailedAllocationRefusesTheLabelAndLeavesNothing) {
  const std::vector<BYTE> file =
      RecordLabel({"RECORD_TYPE = VARIABLE_LENGTH", "^IMAGE = 12", "OBJECT = IMAGE", " LINES = 3",
                   " LINE_SAMPLES = 5", "END_OBJECT", "END"});
  MemoryFile f("/pds/alloc.imq", file);
  bool accepted = false;
  // The bound of 100 keeps the loop finite if the label is never accepted; the check after the
  // loop then reports it.
  for (long n = 0; n < 100 && !accepted; ++n) {
    SCOPED_TRACE(n);
    PdsImageInfo info{};
    info.hFile = _lopen(f.path(), OF_READ);
    const std::size_t heap = kernel::HeapBlockCount();
    kernel::FailAllocationAfter(n);
    accepted = ReadPdsLabel(&info) != FALSE;
    // Reset directly after the call, so that the close and the next round's open are not affected.
    kernel::FailAllocationAfter(-1);
    EXPECT_EQ(kernel::HeapBlockCount(), heap);
    _lclose(info.hFile);
  }
  EXPECT_TRUE(accepted);
}

}  // namespace
