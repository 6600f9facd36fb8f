/*
 * Checks how ImportGDT turns a request into a Patient. The constructor loads a path at once, which
 * deletes the file or moves it aside, while fromBytes() takes the data directly and needs no file.
 * getPatient() then converts the decoded fields and gives nothing when a required one is missing
 * or malformed; value() hands out single fields as text. Most inputs are built line by line with
 * the helpers below, the rest come from the shared fixture files.
 */
#include "backend/gdt/ImportGDT.h"

#include "helpers/Config.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The unnamed namespace gives this helper internal linkage, so a function of the same name in
// another test source does not clash with it at link time.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(PELVANE_SOURCE_DIR "/tests/backend/gdt/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

QByteArray line(const char* id, const QByteArray& content)
{
    // Content plus 9 covers the three length digits, the four id digits and CR LF: "4711" gives 4
    // + 9 = 13, so the line is "01330004711". The content must already be encoded, since its size
    // is counted in bytes.
    return QByteArray::number(content.size() + 9).rightJustified(3, '0') + id + content + "\r\n";
}

// A request of code 1 with the usual patient fields, minus or plus some.
QByteArray request(const QList<std::pair<const char*, QByteArray>>& fields)
{
    // The total in the 8100 line stays zero, which a read accepts. Because code 1 is declared,
    // fields passed in should be ASCII; higher bytes would be replaced.
    QByteArray bytes = line("8000", "6301") + line("8100", "00000") + line("9206", "1");
    for (const auto& [id, content] : fields)
        bytes += line(id, content);
    return bytes;
}

// The tests below rely on this order: index 0 is the number, 1 the last name, 3 the birthday, and
// the sex comes last so that mid(0, 4) drops it.
const QList<std::pair<const char*, QByteArray>> fullPatient = {
    {"3000", "4711"}, {"3101", "Muster"}, {"3102", "Max"}, {"3103", "17051980"}, {"3110", "1"}};

class ImportGDTTest : public ::testing::Test {
protected:
    void SetUp() override { Config::instance().resetToDefaults(); }
    void TearDown() override { Config::instance().resetToDefaults(); }
    TempWorkDir work;
};

TEST_F(ImportGDTTest, ReadsThePatientAndDeletesTheRequest)
{
    const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"), fixture(QStringLiteral("request_code2_crlf.gdt")));
    ImportGDT gdt(path);
    EXPECT_TRUE(gdt.isLoaded());
    // The request is gone before getPatient() is called, so the patient comes from the lines held
    // in the object.
    EXPECT_FALSE(QFileInfo::exists(path));
    const std::optional<Patient> patient = gdt.getPatient();
    ASSERT_TRUE(patient);
    // Patient takes the first name before the last name, the reverse of the 3101 and 3102 fields.
    // The birthday is rearranged from day, month, year: 17051980 becomes 1980-05-17, and sex 2
    // becomes FEMALE.
    EXPECT_EQ(*patient, Patient(4711, QStringLiteral("Jörg ß"), QStringLiteral("Müller"), QStringLiteral("1980-05-17"),
                                QStringLiteral("FEMALE")));
    EXPECT_EQ(Config::instance().gdtCharsetCode, QStringLiteral("2"));
}

TEST_F(ImportGDTTest, SameValuesForEveryCharsetAndLineEnd)
{
    for (const char* name : {"request_code1_crlf.gdt", "request_code1_lf.gdt", "request_code2_crlf.gdt",
                             "request_code2_lf.gdt", "request_code3_crlf.gdt", "request_code3_lf.gdt",
                             "request_nocode_crlf.gdt", "request_nocode_lf.gdt"}) {
        SCOPED_TRACE(name);
        const std::optional<Patient> patient = ImportGDT::fromBytes(fixture(QString::fromLatin1(name))).getPatient();
        ASSERT_TRUE(patient);
        EXPECT_EQ(patient->id, 4711);
        EXPECT_EQ(patient->birthday, QStringLiteral("1980-05-17"));
        EXPECT_EQ(patient->gender, QStringLiteral("FEMALE"));
        // A CR left over from a CR LF line end would sit at the end of the field, which is where
        // these two checks look.
        EXPECT_FALSE(patient->lastname.endsWith(QLatin1Char('\r')));
        EXPECT_FALSE(patient->firstname.endsWith(QLatin1Char('\r')));
        // The code 1 fixtures are plain ASCII and spell the name with "ue".
        EXPECT_TRUE(patient->lastname == QStringLiteral("Müller") || patient->lastname == QStringLiteral("Mueller"));
    }
}

TEST_F(ImportGDTTest, GenderAndBirthday)
{
    const struct {
        QByteArray sex; // empty: no 3110 line
        // Only 1 and 2 have a gender of their own; another value or no line at all gives OTHER and
        // still a patient. " 2 " shows that spaces around the digit are ignored.
        const char* gender;
    } cases[] = {{"1", "MALE"}, {"2", "FEMALE"}, {"3", "OTHER"}, {"X", "OTHER"}, {"", "OTHER"}, {" 2 ", "FEMALE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sex.constData());
        QList<std::pair<const char*, QByteArray>> fields = fullPatient.mid(0, 4);
        if (!c.sex.isEmpty())
            fields.append(std::pair<const char*, QByteArray>{"3110", c.sex});
        const std::optional<Patient> patient = ImportGDT::fromBytes(request(fields)).getPatient();
        ASSERT_TRUE(patient);
        EXPECT_EQ(patient->gender, QString::fromLatin1(c.gender));
    }

    QList<std::pair<const char*, QByteArray>> fields = fullPatient;
    // Day and month are both valid either way round here, so only the right order gives February:
    // 01|02|1990 becomes 1990-02-01.
    fields[3].second = "01021990";
    EXPECT_EQ(ImportGDT::fromBytes(request(fields)).getPatient()->birthday, QStringLiteral("1990-02-01"));
}

TEST_F(ImportGDTTest, NamesAndNumberAsTheyStand)
{
    QList<std::pair<const char*, QByteArray>> fields = fullPatient;
    // The number is trimmed before it is converted, while the name below keeps its spaces.
    fields[0].second = "  4711 ";
    fields[1].second = " von Muster ";
    const std::optional<Patient> patient = ImportGDT::fromBytes(request(fields)).getPatient();
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->id, 4711);
    EXPECT_EQ(patient->lastname, QStringLiteral(" von Muster "));
}

TEST_F(ImportGDTTest, MissingOrMalformedFieldsGiveNoPatient)
{
    // Each row damages one field and leaves the others whole, so the missing patient can be put
    // down to that field. The number with twenty nines is beyond even an unsigned 64-bit integer,
    // which ends near 1.8e19, and the blank number has nothing left after trimming.
    const struct {
        const char* name;
        const char* id;
        QByteArray content; // empty: the line is left out
    } cases[] = {
        {"no_id", "3000", ""},
        {"no_last_name", "3101", ""},
        {"no_first_name", "3102", ""},
        {"no_birthday", "3103", ""},
        {"id_not_a_number", "3000", "47a1"},
        {"id_too_big", "3000", "99999999999999999999"},
        {"id_blank", "3000", "   "},
        {"birthday_short", "3103", "1705198"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::pair<const char*, QByteArray>> fields;
        for (const auto& field : fullPatient) {
            // One side is made a std::string so that the text is compared; two const char pointers
            // would be compared by address.
            if (std::string(field.first) != c.id)
                fields.append(field);
            else if (!c.content.isEmpty())
                fields.append(std::pair<const char*, QByteArray>{field.first, c.content});
        }
        EXPECT_FALSE(ImportGDT::fromBytes(request(fields)).getPatient());
    }
}

TEST_F(ImportGDTTest, UnreadableRequestIsMovedAsideAndGivesNoPatient)
{
    // Code 8 is unknown, so the bytes are read as UTF-8, which they are not.
    const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"), "01092068\r\n0153101M\xfcller\r\n");
    ImportGDT gdt(path);
    // A failed load does not throw. The object stays usable, reports the failure here and gives no
    // patient.
    EXPECT_FALSE(gdt.isLoaded());
    EXPECT_FALSE(gdt.getPatient());
    EXPECT_FALSE(QFileInfo::exists(path));
    // The bad request is kept under a new name in the current directory, exactly once.
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("INVALIDGDT-*.gdt")}).size(), 1);
}

TEST_F(ImportGDTTest, BytesUndefinedIn1252StillGiveThePatient)
{
    // A stray byte that code page 1252 leaves undefined becomes U+FFFD, as a
    // high byte does under code 1; the request is read and deleted.
    QByteArray bytes = line("8000", "6301") + line("8100", "00000") + line("9206", "3");
    // The sex line is left out, so the patient expected below has the gender OTHER.
    bytes += line("3000", "4711") + line("3101", "M\x9d\xfcller") + line("3102", "Max\x8f") + line("3103", "17051980");
    const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"), bytes);
    ImportGDT gdt(path);
    ASSERT_TRUE(gdt.isLoaded());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir::current().entryList({QStringLiteral("INVALIDGDT-*.gdt")}).isEmpty());
    const std::optional<Patient> patient = gdt.getPatient();
    ASSERT_TRUE(patient);
    const QChar replacement(QChar::ReplacementCharacter);
    // Each undefined byte costs one character: 0x9D after the M and 0x8F after "Max" turn into
    // U+FFFD, while 0xFC between them is still read as "ü".
    EXPECT_EQ(*patient, Patient(4711, QStringLiteral("Max") + replacement, QStringLiteral("M") + replacement + QStringLiteral("üller"),
                                QStringLiteral("1980-05-17"), QStringLiteral("OTHER")));
    EXPECT_EQ(Config::instance().gdtCharsetCode, QStringLiteral("3"));
}

TEST_F(ImportGDTTest, ExaminationReferenceFields)
{
    QList<std::pair<const char*, QByteArray>> fields = fullPatient;
    fields.append(std::pair<const char*, QByteArray>{"6200", "24122026"});
    fields.append(std::pair<const char*, QByteArray>{"6201", "101530"});
    const ImportGDT gdt = ImportGDT::fromBytes(request(fields));
    // Day and time come back as the digits in the file; value() does not rearrange them as
    // getPatient() does with the birthday.
    EXPECT_EQ(gdt.value(GDTCore::dayOfTreatment), QStringLiteral("24122026"));
    EXPECT_EQ(gdt.value(GDTCore::timeOfTreatment), QStringLiteral("101530"));
    // A field that is not in the request gives an empty optional, not an empty string.
    EXPECT_FALSE(ImportGDT::fromBytes(request(fullPatient)).value(GDTCore::timeOfTreatment));
}

} // namespace
