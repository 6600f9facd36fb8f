// The rules of stored configurations: what is left out of an upload and what
// a loaded one must hold before it may replace the local file.
#include "frontend/pages/settings/ClientConfigurationRules.h"
#include "helpers/Config.h"

#include <gtest/gtest.h>

namespace {

// Feeds short configuration texts to the rules and compares the results, with no server, window or
// file involved. The rules work on plain strings, so a case is just an input and its expected
// outcome, and most cases sit in tables that one test body runs through. Two tests use the text of
// the client's own Config, to make sure the rules also fit a complete configuration.
struct StripCase {
    const char* name;
    QString in;
    QString out;
};

// Shares its name with a plain TEST further down. The parameterised cases carry the prefix of
// their instantiation, so the two suites stay apart.
class VersionLines : public ::testing::TestWithParam<StripCase> {};

TEST_P(VersionLines, AreLeftOutAndNothingElse)
{
    EXPECT_EQ(ClientConfigurationRules::withoutVersionLines(GetParam().in), GetParam().out);
}

// A line goes when its key is exactly version at the line's start, with or without blanks before
// the equals sign. Its line feed goes along, so no empty line is left: a=1, version = 3, b=2
// becomes a=1, b=2. Without a final feed, the feed of the line before stays. A longer key, an
// indent or a capital V keeps the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionLines,
    ::testing::Values(
        StripCase{"plain", QStringLiteral("server_ip=1.2.3.4\nversion=3\nserver_port=1\n"),
                  QStringLiteral("server_ip=1.2.3.4\nserver_port=1\n")},
        StripCase{"blanks", QStringLiteral("a=1\nversion = 3\nb=2\n"), QStringLiteral("a=1\nb=2\n")},
        StripCase{"two_lines", QStringLiteral("version=3\na=1\nversion = 4\nb=2\n"), QStringLiteral("a=1\nb=2\n")},
        StripCase{"last_line_without_feed", QStringLiteral("a=1\nversion=3"), QStringLiteral("a=1\n")},
        StripCase{"last_line_blanks_without_feed", QStringLiteral("a=1\nversion = 3"), QStringLiteral("a=1\n")},
        StripCase{"other_key_kept", QStringLiteral("versionX=1\na=1\n"), QStringLiteral("versionX=1\na=1\n")},
        StripCase{"indented_kept", QStringLiteral(" version=1\na=1\n"), QStringLiteral(" version=1\na=1\n")},
        StripCase{"upper_case_kept", QStringLiteral("Version=1\n"), QStringLiteral("Version=1\n")},
        StripCase{"umlaut_unchanged", QStringLiteral("archive_imcategory=Röntgen\nversion=0\n"),
                  QStringLiteral("archive_imcategory=Röntgen\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionLines, TheClientsOwnFileKeepsEveryOtherKeyInOrder)
{
    // Builds the text from Config in the way it is laid out in the file, so the rule meets the
    // full set of keys in their real order.
    const QString file = propertiesToString(Config::instance().toOrderedMap());
    const QString stripped = ClientConfigurationRules::withoutVersionLines(file);
    EXPECT_FALSE(stripped.contains(QStringLiteral("\nversion=")));
    QString expected = file;
    // Expects the version to be 0 here, so this test needs a Config that no one has given another
    // version.
    expected.remove(QStringLiteral("version=0\n"));
    EXPECT_EQ(stripped, expected);
    // One line feed for each remaining key. Adding a key to Config or taking one away changes this
    // number.
    EXPECT_EQ(stripped.count(QLatin1Char('\n')), 35);
}

struct GdtNameCase {
    QString name;
    bool plain;
};

// The ending may be in any case, but both kinds of slash, a NUL character and an empty name are
// refused. The dots alone fail as well, as they do not end in .gdt.
TEST(GdtFileNames, OnlyPlainNamesEndingInGdt)
{
    const GdtNameCase cases[] = {
        {QStringLiteral("PVT2MD.gdt"), true}, {QStringLiteral("A.GDT"), true},   {QStringLiteral("x.Gdt"), true},
        {QString(), false},                   {QStringLiteral("abc"), false},    {QStringLiteral("x.txt"), false},
        {QStringLiteral("../x.gdt"), false},  {QStringLiteral("a\\b.gdt"), false}, {QStringLiteral("a/b.gdt"), false},
        {QStringLiteral("."), false},         {QStringLiteral(".."), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral(".gdt"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientConfigurationRules::isPlainGdtFileName(c.name), c.plain) << c.name.toStdString();
}

// The key field also steers the test: a dash means the content is accepted, an empty key means the
// fault concerns the text as a whole, and anything else names the faulty setting.
struct LoadCase {
    const char* name;
    QString content;
    QString key; // empty: the whole text; "-": accepted
};

class LoadedConfigurations : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadedConfigurations, AreCheckedBeforeTheyReplaceAnything)
{
    const auto problem = ClientConfigurationRules::checkLoaded(GetParam().content);
    if (GetParam().key == QLatin1String("-")) {
        // The reason is read only when this check fails, and then a problem is present, so the
        // empty optional is never dereferenced.
        EXPECT_FALSE(problem.has_value()) << problem->reason.toStdString();
        return;
    }
    // Must be the fatal kind of check, because the lines below read from the problem.
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->key, GetParam().key);
    EXPECT_FALSE(problem->reason.isEmpty());
    EXPECT_TRUE(problem->message.endsWith(QStringLiteral("Die Konfiguration wurde nicht geladen.")));
    // Only a fault in a single setting has a key the user can be told; for the text as a whole
    // there is none to look for.
    if (!GetParam().key.isEmpty()) {
        EXPECT_TRUE(problem->message.contains(GetParam().key));
    }
}

// The port cases mark both edges: 65535 is accepted, while 0 and 65536 are refused. A content
// needs just one known key to pass, as the single-line cases show, but a key that is present must
// not be empty where an address or file name is expected. Empty text and text with only unknown
// keys are refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadedConfigurations,
    ::testing::Values(
        LoadCase{"umlaut", QStringLiteral("archive_imcategory=Röntgen\n"), QStringLiteral("-")},
        LoadCase{"whole_file", propertiesToString(Config::instance().toOrderedMap()), QStringLiteral("-")},
        LoadCase{"upper_case_gdt", QStringLiteral("gdt_importfile=A.GDT\n"), QStringLiteral("-")},
        LoadCase{"ipv6", QStringLiteral("server_ip=::1\n"), QStringLiteral("-")},
        LoadCase{"host_name", QStringLiteral("server_ip=praxis-server.local\nserver_port=65535\n"), QStringLiteral("-")},
        LoadCase{"outside_latin1", QStringLiteral("archive_imcategory=Rö€ntgen\n"), QString()},
        LoadCase{"nul", QStringLiteral("server_ip=1.2.3.4\n") + QChar(0) + QStringLiteral("\n"), QString()},
        LoadCase{"no_key", QStringLiteral("hello=world\n"), QString()},
        LoadCase{"empty", QString(), QString()},
        LoadCase{"import_folder", QStringLiteral("gdt_importfile=../../x.gdt\n"), QStringLiteral("gdt_importfile")},
        LoadCase{"import_no_gdt", QStringLiteral("gdt_importfile=x.txt\n"), QStringLiteral("gdt_importfile")},
        LoadCase{"import_empty", QStringLiteral("gdt_importfile=\n"), QStringLiteral("gdt_importfile")},
        LoadCase{"export_backslash", QStringLiteral("gdt_exportfile=a\\b.gdt\n"), QStringLiteral("gdt_exportfile")},
        LoadCase{"export_dotdot", QStringLiteral("gdt_exportfile=..\n"), QStringLiteral("gdt_exportfile")},
        LoadCase{"ip_with_path", QStringLiteral("server_ip=1.2.3.4/evil\n"), QStringLiteral("server_ip")},
        LoadCase{"ip_with_user", QStringLiteral("server_ip=user@host\n"), QStringLiteral("server_ip")},
        LoadCase{"ip_empty", QStringLiteral("server_ip=\n"), QStringLiteral("server_ip")},
        LoadCase{"port_zero", QStringLiteral("server_port=0\n"), QStringLiteral("server_port")},
        LoadCase{"port_too_big", QStringLiteral("server_port=65536\n"), QStringLiteral("server_port")},
        LoadCase{"port_text", QStringLiteral("server_port=http\n"), QStringLiteral("server_port")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
