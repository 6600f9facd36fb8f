#include "helpers/Config.h"
#include "helpers/HexColor.h"
#include "support/TempWorkDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Config::instance().resetToDefaults(); }
    void TearDown() override { Config::instance().resetToDefaults(); }
    TempWorkDir work;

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
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(ConfigTest, ReadsValuesKeepsDefaultsForUnreadableOnesAndRewritesCanonically)
{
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
    EXPECT_TRUE(c.gdt_exportimages);
    EXPECT_EQ(c.downscale_toHeight, 1080);
    EXPECT_EQ(c.downscale_fromHeight, 4000);
    EXPECT_FALSE(c.using_dicomfeedback);
    EXPECT_EQ(c.gdt_record, QString::fromUtf8("Befund äöü"));
    const QByteArray file = work.read(Config::configPath());
    EXPECT_FALSE(file.contains("unknown_key"));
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
    c.applyFile({{QStringLiteral("server_port"), QStringLiteral("4000")}});
    EXPECT_EQ(c.gdt_nameresolutionmode, QStringLiteral("Automatisiert"));
    EXPECT_EQ(c.archive_vgcategory, QString());
    EXPECT_EQ(c.server_port, QStringLiteral("4000"));
}

TEST_F(ConfigTest, ValuesThatWouldBreakTheFileAreRefused)
{
    Config::initConfig();
    Config& c = Config::instance();
    c.gdt_record = QStringLiteral("Zeile\nserver_ip=6.6.6.6");
    c.gdt_exportfolder = QStringLiteral("C:\\GDT\\");
    c.gdt_record_export = QString::fromUtf8("Nachimport \u20ac");
    c.server_port = QStringLiteral("4711");
    ASSERT_TRUE(Config::saveCurrentConfig());
    const QStringList lines = fileLines();
    ASSERT_EQ(lines.size(), 36);
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_record=Pelvane Untersuchung")));
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_exportfolder=C:/GDT/")));
    EXPECT_TRUE(lines.contains(QStringLiteral("gdt_record_export=Pelvane Nachimport")));
    EXPECT_TRUE(lines.contains(QStringLiteral("server_port=4711")));
    EXPECT_EQ(c.gdt_record, QStringLiteral("Pelvane Untersuchung"));
    // And the file reads back to the same values.
    c.resetToDefaults();
    Config::reloadConfig();
    EXPECT_EQ(c.server_port, QStringLiteral("4711"));
    EXPECT_EQ(c.server_ip, QStringLiteral("127.0.0.1"));
}

TEST_F(ConfigTest, ApiKeyComesFromTheCredentialsFile)
{
    work.write(Config::credentialsPath(), "api_key=123456\n");
    Config::initConfig();
    EXPECT_EQ(Config::instance().apiKey, QStringLiteral("123456"));
}

TEST_F(ConfigTest, FileThatCannotBeCreatedStopsTheStart)
{
    work.write(QStringLiteral("assets"), "a file where the folder belongs");
    EXPECT_THROW(Config::initConfig(), ConfigError);
}

TEST(HexColorTest, ParsesAllSpellingsOfTheSameColour)
{
    const QColor expected(0x2D, 0x3C, 0x66, 0xFF);
    for (const char* t : {"#2D3C66", "2d3c66", "FF2D3C66", "#ff2d3c66", "##2D3C66"})
        EXPECT_EQ(QColor(HexColor(QString::fromLatin1(t))), expected) << t;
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
    EXPECT_NEAR(s.shades.value(50).alphaF(), 0.1, 0.01);
    EXPECT_NEAR(s.shades.value(800).alphaF(), 0.9, 0.01);
    EXPECT_EQ(s.shades.value(900).alpha(), 0);
    EXPECT_EQ(s.shades.value(500).rgb(), s.value.rgb());
}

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
