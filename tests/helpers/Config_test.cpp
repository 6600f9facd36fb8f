/*
 * Checks how the configuration is read from its file, written back and kept from damage, and then
 * the colours and text styles that the same class hands out. Config is one shared instance, so the
 * fixtures reset it around each test. A file test writes raw bytes into a temporary folder, loads
 * them and compares two things that can differ: the live fields and the rewritten file. The
 * parameterized tests cover a file that exists but cannot be read, which must end the load and
 * stay in place.
 */
#include "backend/util/Logger.h"
#include "helpers/Config.h"
#include "helpers/HexColor.h"
#include "helpers/Properties.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>

#include <limits>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Config::instance().resetToDefaults(); }
    // The reset afterwards matters too: the colour and style tests further down use Config without
    // this fixture.
    void TearDown() override { Config::instance().resetToDefaults(); }
    TempWorkDir work;

    // Decodes as Latin-1, the file's encoding, and skips empty parts. Otherwise the line break at
    // the end of the file would count as one more line than there are keys.
    QStringList fileLines() const
    {
        return QString::fromLatin1(work.read(Config::configPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};
} // namespace

TEST_F(ConfigTest, MissingFileIsCreatedWithAllKeysInOrder)
{
    Config::initConfig();
    const QStringList lines = fileLines();
    // The checks below address lines by index, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), 36);
    EXPECT_EQ(lines.first(), QStringLiteral("server_ip=127.0.0.1"));
    EXPECT_EQ(lines[2], QStringLiteral("version=0"));
    EXPECT_EQ(lines[4], QString::fromUtf8("silent_devicename=Gerät"));
    EXPECT_EQ(lines[17], QStringLiteral("gdt_nameresolutionmode=Automatisiert"));
    EXPECT_EQ(lines.last(), QStringLiteral("animations_activated=true"));
    // Latin-1 on disk: "ä" is one byte.
    EXPECT_TRUE(work.read(Config::configPath()).contains("Ger\xe4t\n"));
    // The API key is not in the uploaded configuration, but in its own file.
    EXPECT_FALSE(work.read(Config::configPath()).contains("907318"));
    EXPECT_TRUE(work.read(Config::credentialsPath()).contains("api_key=907318"));
    const auto perms = QFileInfo(work.filePath(Config::credentialsPath())).permissions();
    // The result is zero only if none of the four bits is set, so neither the group nor others may
    // read or write the file.
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(ConfigTest, ReadsValuesKeepsDefaultsForUnreadableOnesAndRewritesCanonically)
{
    // Each line tries one thing: a comment, blanks around name and value, a word that is no
    // boolean, text where a number belongs, a good number, a key that is read but not written, an
    // unknown key, and umlauts as single Latin-1 bytes.
    work.write(Config::configPath(), "# hand written\n"
                                     "server_ip =  192.168.7.7  \n"
                                     "gdt_exportimages=maybe\n"
                                     "downscale_toHeight=abc\n"
                                     "downscale_fromHeight=4000\n"
                                     "using_dicomfeedback=false\n"
                                     "unknown_key=1\n"
                                     "gdt_record=Befund \xe4\xf6\xfc\n");
    Config::initConfig();
    const Config& c = Config::instance();
    EXPECT_EQ(c.server_ip, QStringLiteral("192.168.7.7"));
    // "maybe" and "abc" leave the defaults true and 1080 in place, while the 4000 on the line
    // after them is still taken: a bad value costs only its own key.
    EXPECT_TRUE(c.gdt_exportimages);
    EXPECT_EQ(c.downscale_toHeight, 1080);
    EXPECT_EQ(c.downscale_fromHeight, 4000);
    EXPECT_FALSE(c.using_dicomfeedback);
    EXPECT_EQ(c.gdt_record, QString::fromUtf8("Befund äöü"));
    const QByteArray file = work.read(Config::configPath());
    EXPECT_FALSE(file.contains("unknown_key"));
    // This key does set its field, as checked above, but it is not among the keys written, so
    // rewriting drops it from the file.
    EXPECT_FALSE(file.contains("using_dicomfeedback"));
    EXPECT_FALSE(file.contains("# hand written"));
    EXPECT_TRUE(file.contains("server_ip=192.168.7.7\n"));
    EXPECT_TRUE(file.contains("gdt_record=Befund \xe4\xf6\xfc\n"));
}

TEST_F(ConfigTest, MissingResolutionModeAndArchiveKeysAreReset)
{
    Config& c = Config::instance();
    c.gdt_nameresolutionmode = QStringLiteral("Manuell");
    c.archive_vgcategory = QStringLiteral("Fotos");
    // The map holds only server_port. The two fields set above are not left as they are but go
    // back to their defaults, so a key missing from the file does not keep a live value.
    c.applyFile({{QStringLiteral("server_port"), QStringLiteral("4000")}});
    EXPECT_EQ(c.gdt_nameresolutionmode, QStringLiteral("Automatisiert"));
    EXPECT_EQ(c.archive_vgcategory, QString());
    EXPECT_EQ(c.server_port, QStringLiteral("4000"));
}

TEST_F(ConfigTest, ValuesThatWouldBreakTheFileAreRefusedInTheFileOnly)
{
    // Writes the defaults first. They are the last values the file held, to which the refused keys
    // fall back below.
    Config::initConfig();
    QStringList warnings;
    Logger::setRootSubscriber([&](const LogRecord& r) {
        // Only warnings from the Config logger are collected, so that other log records cannot
        // disturb the count of 3.
        if (r.level == LogLevel::Warning && r.loggerName == QLatin1String("Config"))
            warnings << r.message;
    });
    Config& c = Config::instance();
    // Written as it stands, the part after the line break would be read back as a server_ip entry
    // of its own.
    const QString lineBreak = QStringLiteral("Zeile\nserver_ip=6.6.6.6");
    // A backslash at the end of a line continues the value on the next line, so this one would
    // swallow the key that follows.
    const QString finalBackslash = QStringLiteral("C:\\GDT\\");
    // The euro sign, U+20AC, lies outside Latin-1 and has no byte in this file.
    const QString euro = QString::fromUtf8("Nachimport \u20ac");
    c.gdt_record = lineBreak;
    c.gdt_exportfolder = finalBackslash;
    c.gdt_record_export = euro;
    // A harmless change in the same save: refusing three keys must not hold up the others.
    c.server_port = QStringLiteral("4711");
    ASSERT_TRUE(Config::saveCurrentConfig());
    Logger::setRootSubscriber({});

    // The file keeps the last value it held for each refused key ...
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 36);
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_record=Pelvane Untersuchung")));
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_exportfolder=C:/GDT/")));
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_record_export=Pelvane Nachimport")));
    EXPECT_TRUE(lines.contains(QStringLiteral("server_port=4711")));
    // ... with one WARNING per refused key ...
    ASSERT_EQ(warnings.size(), 3) << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Refusing value of gdt_record ")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("line break")));
    EXPECT_TRUE(warnings.join(QLatin1Char('|')).contains(QStringLiteral("gdt_exportfolder")));
    EXPECT_TRUE(warnings.join(QLatin1Char('|')).contains(QStringLiteral("Latin-1")));
    // ... and the live settings keep what was set for this run.
    EXPECT_EQ(c.gdt_record, lineBreak);
    EXPECT_EQ(c.gdt_exportfolder, finalBackslash);
    EXPECT_EQ(c.gdt_record_export, euro);

    // A later save still keeps the file's last value, and a value the file
    // can carry reaches it again.
    c.gdt_record = QStringLiteral("Befund");
    ASSERT_TRUE(Config::saveCurrentConfig());
    EXPECT_TRUE(fileLines().contains(QStringLiteral("gdt_record=Befund")));
    EXPECT_TRUE(fileLines().contains(QStringLiteral("gdt_record_export=Pelvane Nachimport")));
    // A lone carriage return counts as a line break as well. The file falls back to "Befund", the
    // value of the save before, and not to the default.
    c.gdt_record = QStringLiteral("zwei\rZeilen");
    ASSERT_TRUE(Config::saveCurrentConfig());
    EXPECT_TRUE(fileLines().contains(QStringLiteral("gdt_record=Befund")));
    EXPECT_EQ(c.gdt_record, QStringLiteral("zwei\rZeilen"));

    // The file reads back to the values it holds.
    c.resetToDefaults();
    // The fields were reset just before, so the 4711 below can only come from the file. The
    // server_ip check shows that the address hidden in the line break never got there.
    Config::reloadConfig();
    EXPECT_EQ(c.server_port, QStringLiteral("4711"));
    EXPECT_EQ(c.server_ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.gdt_record, QStringLiteral("Befund"));
}

TEST_F(ConfigTest, RefusedValueWithoutAWritableLastValueFallsBackToTheDefault)
{
    // The file's last line ends with a backslash that continues nothing, so
    // the value read is one the file cannot carry back.
    work.write(Config::configPath(), "gdt_exportfile=RESULT.gdt\\");
    Config::initConfig();
    Config& c = Config::instance();
    // The literal stands for RESULT.gdt and one backslash. The live field keeps it, while the file
    // gets the default, because the last value it held is just as impossible to write.
    EXPECT_EQ(c.gdt_exportfile, QStringLiteral("RESULT.gdt\\"));
    EXPECT_TRUE(fileLines().contains(QStringLiteral("gdt_exportfile=T2MDPV.gdt")));
    // Parsing the file again gives all 36 keys, so no line ran into the next.
    EXPECT_EQ(parseProperties(QString::fromLatin1(work.read(Config::configPath()))).size(), 36);
}

TEST_F(ConfigTest, IntegersAreWrittenBackUnchanged)
{
    // The numbers sit at the edges of the number types. 9007199254740993 is 2^53 + 1, which a
    // double would turn into ...992, 4294967296 is 2^32 and no longer fits 32 bits, and the last
    // two are the smallest 64-bit integer and 2^63.
    work.write(Config::configPath(), "version=9007199254740993\n"
                                     "silent_deviceindex=4294967296\n"
                                     "downscale_fromHeight=-9223372036854775808\n"
                                     "downscale_toHeight=9223372036854775808\n");
    Config::initConfig();
    const Config& c = Config::instance();
    EXPECT_EQ(c.version, Q_INT64_C(9007199254740993));
    EXPECT_EQ(c.silent_deviceindex, Q_INT64_C(4294967296));
    EXPECT_EQ(c.downscale_fromHeight, std::numeric_limits<qint64>::min());
    // One past the largest 64-bit integer does not parse: the default stays.
    EXPECT_EQ(c.downscale_toHeight, 1080);
    const QStringList lines = fileLines();
    EXPECT_EQ(lines[2], QStringLiteral("version=9007199254740993"));
    EXPECT_EQ(lines[3], QStringLiteral("silent_deviceindex=4294967296"));
    EXPECT_TRUE(lines.contains(QStringLiteral("downscale_fromHeight=-9223372036854775808")));
    EXPECT_TRUE(lines.contains(QStringLiteral("downscale_toHeight=1080")));
}

namespace {
struct UnreadableCase {
    // Used in the skip message and, with underscores for blanks, as the name of the test.
    const char* name;
    // Puts something unreadable at the configuration's path; false when this
    // machine cannot make it (the case is then skipped).
    bool (*make)(const TempWorkDir& work);
};

bool makeFolder(const TempWorkDir& work)
{
    return QDir().mkpath(work.filePath(Config::configPath()));
}

// Reading the start of a process's own memory file fails with an I/O error,
// also for root, where a file without read permission would still be read.
bool makeFailingRead(const TempWorkDir& work)
{
    // The folder must exist first, as a link cannot be made inside a missing one.
    QDir().mkpath(work.filePath(QStringLiteral("assets")));
    return QFile::link(QStringLiteral("/proc/self/mem"), work.filePath(Config::configPath()));
}

bool makeNoPermission(const TempWorkDir& work)
{
    // Root reads the file whatever its permission bits say, so the case cannot be set up.
    if (::geteuid() == 0)
        return false;
    const QString path = work.write(Config::configPath(), "server_ip=10.1.1.1\n");
    // Only reading is taken away. The owner may still write, so the load has to stop because of
    // the failed read and not because writing is refused too.
    return QFile::setPermissions(path, QFileDevice::WriteOwner);
}

// A fixture of its own with the same resets, because TEST_P needs a class derived from
// TestWithParam and ConfigTest is a plain Test.
class UnreadableConfiguration : public ::testing::TestWithParam<UnreadableCase> {
protected:
    void SetUp() override { Config::instance().resetToDefaults(); }
    void TearDown() override { Config::instance().resetToDefaults(); }
    TempWorkDir work;
};
} // namespace

TEST_P(UnreadableConfiguration, EndsTheLoadAndIsNeverReplaced)
{
    if (!GetParam().make(work))
        GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    const QString path = work.filePath(Config::configPath());
    const QFileInfo before(path);
    const bool wasLink = before.isSymLink();
    const bool wasDir = before.isDir();
    Config::instance().server_ip = QStringLiteral("10.9.9.9");

    // The first start and a later reload must fail alike. The second call also meets whatever the
    // first one left at the path.
    for (auto load : {&Config::initConfig, &Config::reloadConfig}) {
        try {
            load();
            ADD_FAILURE() << "an unreadable configuration was loaded";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.kind, ConfigError::Kind::Read);
            EXPECT_STREQ(e.what(), "Could not read config File!");
        }
    }
    // Neither defaults nor the fields went over the file.
    const QFileInfo after(path);
    // A replaced link or folder would have become an ordinary file. The listing below names
    // credentials.properties too, which the test did not write: it comes from the load, although
    // that load fails.
    EXPECT_EQ(after.isSymLink(), wasLink);
    EXPECT_EQ(after.isDir(), wasDir);
    // Nothing beside it either: no temporary file was left.
    EXPECT_EQ(QDir(work.filePath(QStringLiteral("assets")))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("config.properties"), QStringLiteral("credentials.properties")}));
    EXPECT_EQ(Config::instance().server_ip, QStringLiteral("10.9.9.9"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableConfiguration,
                         ::testing::Values(UnreadableCase{"a folder", makeFolder},
                                           UnreadableCase{"a file whose reading fails", makeFailingRead},
                                           UnreadableCase{"a file without read permission", makeNoPermission}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a folder" becomes "a_folder".
                             QString n = QString::fromLatin1(info.param.name);
                             n.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return n.toStdString();
                         });

TEST_F(ConfigTest, ApiKeyComesFromTheCredentialsFile)
{
    // An existing credentials file wins over the built-in key.
    work.write(Config::credentialsPath(), "api_key=123456\n");
    Config::initConfig();
    EXPECT_EQ(Config::instance().apiKey, QStringLiteral("123456"));
}

TEST_F(ConfigTest, FileThatCannotBeCreatedStopsTheStart)
{
    // A plain file takes the name of the folder, so the folder cannot be made and the
    // configuration has no place to go. This must be reported as Create, not as Read.
    work.write(QStringLiteral("assets"), "a file where the folder belongs");
    try {
        Config::initConfig();
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.kind, ConfigError::Kind::Create);
        EXPECT_STREQ(e.what(), "Could not create config File!");
    }
}

TEST(HexColorTest, ParsesAllSpellingsOfTheSameColour)
{
    const QColor expected(0x2D, 0x3C, 0x66, 0xFF);
    // Leading # signs and letter case do not matter. Six digits get full opacity, so 2d3c66 equals
    // FF2D3C66.
    for (const char* t : {"#2D3C66", "2d3c66", "FF2D3C66", "#ff2d3c66", "##2D3C66"})
        EXPECT_EQ(QColor(HexColor(QString::fromLatin1(t))), expected) << t;
    // With eight digits the first pair is the opacity: 80 gives alpha 0x80, and red is the 2D
    // after it.
    const QColor half = HexColor(QStringLiteral("802D3C66"));
    EXPECT_EQ(half.alpha(), 0x80);
    EXPECT_EQ(half.red(), 0x2D);
    EXPECT_FALSE(HexColor(QStringLiteral("nothex")).isValid());
    EXPECT_EQ(Config::primaryColor(), expected);
    EXPECT_EQ(Config::secondaryColor(), QColor(0x21, 0x21, 0x21));
}

TEST(HexColorTest, MaterialSwatchShades)
{
    const MaterialSwatch s = HexColor::toMaterialColor();
    EXPECT_EQ(s.value, QColor(0x2D, 0x3C, 0x66));
    // The tolerance allows for alpha being stored in whole steps: 0.1 of 255 is 25.5, and 25 steps
    // give 0.098.
    EXPECT_NEAR(s.shades.value(50).alphaF(), 0.1, 0.01);
    EXPECT_NEAR(s.shades.value(800).alphaF(), 0.9, 0.01);
    EXPECT_EQ(s.shades.value(900).alpha(), 0);
    // rgb() leaves the opacity out, so this compares the colour alone.
    EXPECT_EQ(s.shades.value(500).rgb(), s.value.rgb());
}

TEST(TextStyleTest, Overflow)
{
    EXPECT_FALSE(Config::h1().overflow.has_value());
    for (const TextStyle& s : {Config::h3(), Config::h4(), Config::h5(), Config::h6(), Config::p()})
        EXPECT_EQ(s.overflow, TextOverflow::clip);
    const TextStyle cut = Config::p(QStringLiteral("Varela"), Qt::white, QFont::Bold, TextOverflow::ellipsis);
    EXPECT_EQ(cut.overflow, TextOverflow::ellipsis);
    EXPECT_EQ(cut.font.pixelSize(), 15);
    // Fields that are not named keep the defaults of h6, here the size 18 and the font family.
    const TextStyle named = Config::h6({.textColor = Qt::white, .overflow = TextOverflow::fade});
    EXPECT_EQ(named.overflow, TextOverflow::fade);
    EXPECT_EQ(named.color, QColor(Qt::white));
    EXPECT_EQ(named.font.pixelSize(), 18);
    EXPECT_EQ(named.font.family(), Config::h6().font.family());

    const QString name = QStringLiteral("Mustermann-Lüdenscheid, Maximiliane Friederike");
    // The name is far wider than 80 pixels. The width check below includes the ellipsis character,
    // which has to fit as well.
    const QString shown = cut.shownText(name, 80);
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetricsF(cut.font).horizontalAdvance(shown), 80);
    // A clip style hands back the whole text at the same width; only ellipsis shortens the string.
    EXPECT_EQ(Config::p().shownText(name, 80), name);
    EXPECT_EQ(cut.shownText(QStringLiteral("Kurz"), 400), QStringLiteral("Kurz"));
}

// pixelSize() gives -1 for a font sized in points, so these checks also hold the styles to sizes
// in pixels.
TEST(TextStyleTest, Sizes)
{
    EXPECT_EQ(Config::h1().font.pixelSize(), 35);
    EXPECT_EQ(Config::h3().font.pixelSize(), 25);
    EXPECT_EQ(Config::h4().font.pixelSize(), 23);
    EXPECT_EQ(Config::h5().font.pixelSize(), 20);
    EXPECT_EQ(Config::h6().font.pixelSize(), 18);
    EXPECT_EQ(Config::p(QStringLiteral("Varela"), Qt::white, QFont::Bold).font.pixelSize(), 15);
    EXPECT_EQ(Config::p(QStringLiteral("Varela"), Qt::white, QFont::Bold).color, QColor(Qt::white));
}
