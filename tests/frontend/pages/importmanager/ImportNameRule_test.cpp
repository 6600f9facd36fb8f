// Names and extensions of the import form's records.
#include "frontend/pages/importmanager/ImportNameRule.h"

#include <gtest/gtest.h>

namespace {

// One row per file name. The picked functions get the bare name, the found ones get it behind a
// folder path, and the two sides may differ for the same file.
struct NameCase {
    const char* fileName;
    const char* name;
    // Keeps the case of the name, and is the whole name when there is no dot: "README" gives
    // "README".
    const char* pickedExtension;
    // Lower case, and empty without a dot or with only a leading one: "Scan.JPG" gives "jpg",
    // ".DS_Store" gives "".
    const char* foundExtension;
    bool pickedDicom;
    // Wider than the picked check: "scan_dcm" has no extension and still counts as DICOM here, but
    // not when picked.
    bool foundDicom;
};

class NameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTable, NameExtensionAndKind)
{
    const NameCase& c = GetParam();
    const QString file = QString::fromUtf8(c.fileName);
    EXPECT_EQ(ImportNameRule::getPureFileName(file), QString::fromUtf8(c.name));
    EXPECT_EQ(ImportNameRule::pickedExtension(file), QString::fromUtf8(c.pickedExtension));
    EXPECT_EQ(ImportNameRule::getExtensionFromName(QStringLiteral("/data/in/") + file), QString::fromUtf8(c.foundExtension));
    EXPECT_EQ(ImportNameRule::isPickedDicom(file), c.pickedDicom);
    EXPECT_EQ(ImportNameRule::isFoundDicom(QStringLiteral("/data/in/") + file), c.foundDicom);
}

// In "Röntgen Bild.JPG" the ö becomes oe, the space goes and the extension is cut, giving
// "RoentgenBild". A capital umlaut stays, so "Öl ü ä ö.png" gives "Ölueaeoe". Only the last dot
// splits, which leaves "archiv.tar".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameTable,
    ::testing::Values(NameCase{"Röntgen Bild.JPG", "RoentgenBild", "JPG", "jpg", false, false},
                      NameCase{"Scan.JPG", "Scan", "JPG", "jpg", false, false},
                      NameCase{"README", "README", "README", "", false, false},
                      NameCase{"scan_dcm", "scan_dcm", "scan_dcm", "", false, true},
                      NameCase{"a.dcm", "a", "dcm", "dcm", true, true}, NameCase{"B.DCM", "B", "DCM", "dcm", true, true},
                      NameCase{"archiv.tar.gz", "archiv.tar", "gz", "gz", false, false},
                      NameCase{"Öl ü ä ö.png", "Ölueaeoe", "png", "png", false, false},
                      // Only a leading dot: the rule would give nothing.
                      NameCase{".DS_Store", "_DS_Store", "DS_Store", "", false, false},
                      NameCase{"x\\y.z.jpg", "y.z", "jpg", "jpg", false, false},
                      // A backslash after the last dot.
                      NameCase{"a.b\\c", "c", "b\\c", "b\\c", false, false},
                      NameCase{"a.b\\", "a_b_", "b\\", "b\\", false, false}));

// A name without a slash comes back whole.
TEST(ImportNameRule, BaseNameIsTheLastSegment)
{
    EXPECT_EQ(ImportNameRule::baseName(QStringLiteral("/a/b/c.jpg")), QStringLiteral("c.jpg"));
    EXPECT_EQ(ImportNameRule::baseName(QStringLiteral("c.jpg")), QStringLiteral("c.jpg"));
}

} // namespace
