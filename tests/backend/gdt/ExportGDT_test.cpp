/*
 * Exports a patient and a result set into a temporary folder, reads the written bytes back and has
 * checkGDTBytes take them apart without the client's own GDT classes, so a wrong length or charset
 * cannot cancel itself out. Folder, device id and charset code come from the shared Config, which
 * the fixture resets before and after each test; a test that needs another setting changes it
 * before exporting. Failing exports are judged by their error text and by what is left in the
 * folder. The last two tests need no fixture: they cover the dialog for an empty selection and the
 * composing of titles and descriptions.
 */
#include "backend/gdt/ExportGDT.h"

#include "GDTChecker.h"
#include "backend/gdt/ImportGDT.h"
#include "backend/gdt/ResultSet.h"
#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ExportGDTTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the folder is set, so that it cannot undo that setting.
        Config::instance().resetToDefaults();
        folder = work.filePath(QStringLiteral("GDT"));
        // The export does not create a missing folder but fails, see MissingFolderFails, so the
        // folder has to exist before a test exports.
        QDir().mkpath(folder);
        Config::instance().gdt_exportfolder = folder + QLatin1Char('/');
    }
    void TearDown() override { Config::instance().resetToDefaults(); }

    QByteArray exported() const { return work.read(QStringLiteral("GDT/T2MDPV.gdt")); }
    bool exportExists() const { return QFile::exists(folder + QStringLiteral("/T2MDPV.gdt")); }
    // Hidden files are listed too, so a temporary file left behind under a dot name would show up
    // in the comparison.
    QStringList folderEntries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    // Exports and checks the result with the independent checker.
    QList<CheckedGDTField> exportAndCheck(const Patient& patient, const ResultSet& set, char code,
                                          const QString& time = QStringLiteral("24122024-093000"))
    {
        QString error;
        EXPECT_TRUE(ExportGDT::exportResult(Config::instance(), patient, Config::instance().gdt_deviceid, time, set, &error))
            << error.toStdString();
        // Stays empty when the check fails, because checkGDTBytes hands out fields only on
        // success; the comparisons in the calling test then fail as well. The checks here are
        // EXPECT and not ASSERT, since ASSERT returns without a value and needs a void function.
        QList<CheckedGDTField> fields;
        EXPECT_TRUE(checkGDTBytes(exported(), code, &fields));
        return fields;
    }

    TempWorkDir work;
    QString folder;
    // The birthday has to be in the form year-month-day: 1980-05-17 is written to field 3103 as
    // 17051980.
    const Patient max{4711, QStringLiteral("Max"), QStringLiteral("Muster"), QStringLiteral("1980-05-17"), QStringLiteral("MALE")};
    // Built with the fixture object and thus before SetUp runs: the record name is the one in
    // Config at that moment, which the TearDown of the preceding test has reset.
    const ResultSet foto{ResultSet::composeTitle(Config::instance().gdt_record, true, QStringLiteral("Foto")), std::nullopt,
                         {}, {QStringLiteral("/Users/Shared/GDT/Befund1.jpg")}};
};

TEST_F(ExportGDTTest, WorkedExampleByteForByte)
{
    // Each line is three digits of length, four of field id, then the content. The length counts
    // itself and the CR LF added below: 0123102Max has 10 characters, plus 2 gives 012.
    const char* expected[] = {
        "01380006310", "014810000349", "0148315T2MED", "0178316PELVANE3", "01092061",
        "014921802.10", "0200102Ardeko GmbH", "0160103Pelvane", "01330004711", "0153101Muster",
        "0123102Max", "017310317051980", "0158402ALLG00", "017620024122024", "0156201093000",
        "0356220Pelvane Untersuchung: Foto", "0156302000001", "0126303jpg", "0276304Untersuchungsdaten",
        "0386305/Users/Shared/GDT/Befund1.jpg"};
    QByteArray bytes;
    for (const char* line : expected)
        bytes += QByteArray(line) + "\r\n";
    // Guards the example itself: the second line, 8100, states the size of the whole file as
    // 00349, its own line included.
    ASSERT_EQ(bytes.size(), 349);

    ExportGDT gdt(Config::instance(), max, Config::instance().gdt_deviceid, QStringLiteral("24122024-093000"), foto);
    // Problems with the values are collected while the object is built; writeResult is a separate
    // step that reports through its own error text.
    EXPECT_TRUE(gdt.errors().isEmpty());
    QString error;
    ASSERT_TRUE(gdt.writeResult(&error)) << error.toStdString();
    EXPECT_EQ(exported(), bytes);
    EXPECT_TRUE(checkGDTBytes(exported(), '1'));
    // The result must be the only entry, so nothing else may remain in the folder from writing it.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("T2MDPV.gdt")});
}

TEST_F(ExportGDTTest, AnswersInTheCharsetOfTheRequest)
{
    const struct {
        const char* request;
        char code;
        QByteArray umlaut; // "ü" in that code page
    } cases[] = {{"request_code2_crlf.gdt", '2', "\x81"}, {"request_code3_lf.gdt", '3', "\xfc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        QFile file(QStringLiteral(PELVANE_SOURCE_DIR "/tests/backend/gdt/fixtures/") + QString::fromLatin1(c.request));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The test never sets a charset. The code expected in 9206 has to follow from importing
        // the request, which is why the import must come before the export.
        const std::optional<Patient> patient = ImportGDT::fromBytes(file.readAll()).getPatient();
        ASSERT_TRUE(patient);
        const ResultSet set(QStringLiteral("Pelvane Untersuchung: Röntgen"), QStringLiteral("Befundkommentar: grün"), {}, {});
        const QList<CheckedGDTField> fields = exportAndCheck(*patient, set, c.code);
        EXPECT_EQ(contentsOf(fields, "3101"), QList<QByteArray>{"M" + c.umlaut + "ller"});
        // Field 6220 occurs twice, first with the title and then with the description, hence index
        // 1. value() gives an empty array if the second one is absent, so the test fails instead
        // of reading past the end.
        EXPECT_EQ(contentsOf(fields, "6220").value(1), "Befundkommentar: gr" + c.umlaut + "n");
    }
}

TEST_F(ExportGDTTest, UnencodableCharacterFailsWithAClearError)
{
    // An older result lies in the folder so that the test can tell a refused export from a
    // half-done one: its bytes must be the same afterwards, and no second file may appear.
    work.write(QStringLiteral("GDT/T2MDPV.gdt"), "previous result");
    Patient joerg = max;
    joerg.firstname = QStringLiteral("Jörg");
    QString error;
    EXPECT_FALSE(ExportGDT::exportResult(Config::instance(), joerg, QStringLiteral("ALLG00"),
                                         QStringLiteral("24122024-093000"), foto, &error));
    EXPECT_EQ(error, QStringLiteral("Das GDT-Ergebnis wurde nicht geschrieben. Das Zeichen „ö“ in „Jörg“ kann im "
                                    "Zeichensatz US-ASCII der GDT-Schnittstelle nicht geschrieben werden."));
    EXPECT_EQ(exported(), QByteArray("previous result"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("T2MDPV.gdt")});
}

TEST_F(ExportGDTTest, PatientNumberIsNeverCut)
{
    Patient longId = max;
    longId.id = 123456789012;
    // The number has 12 digits and field 3000 holds 10. A name that is too long is shortened, but
    // a shortened number would point to a different patient, so the whole export is refused and no
    // file is created.
    ExportGDT gdt(Config::instance(), longId, QStringLiteral("ALLG00"), QStringLiteral("24122024-093000"), foto);
    ASSERT_EQ(gdt.errors().size(), 1);
    QString error;
    EXPECT_FALSE(gdt.writeResult(&error));
    EXPECT_EQ(error, QStringLiteral("Das GDT-Ergebnis wurde nicht geschrieben. Die Patientennummer 123456789012 hat "
                                    "mehr als die 10 Stellen, die das GDT-Feld 3000 fasst."));
    EXPECT_FALSE(exportExists());
}

TEST_F(ExportGDTTest, NoValueCanForgeALine)
{
    // With its line breaks kept, this text would end the current line and start one that reads as
    // field 3000, the patient number.
    const QString forged = QStringLiteral("x\r\n0133000999\r\n");
    Patient patient = max;
    patient.lastname = QStringLiteral("Muster") + forged;
    patient.firstname = QStringLiteral("Max\n");
    const ResultSet set(ResultSet::composeTitle(QStringLiteral("Pelvane Untersuchung"), true, QStringLiteral("Foto") + forged),
                        ResultSet::composeDescription(true, QStringLiteral("Befund\r\n0156302000009")),
                        {QStringLiteral("a\tb")}, {folder + QStringLiteral("/Bef\nund.jpg")});
    const QList<CheckedGDTField> fields = exportAndCheck(patient, set, '1', QStringLiteral("24122024-09\r\n00"));
    // 16 lines up to and including the title, one more 6220 for the description, one line for the
    // tag and four for the attachment make 22. A line break that got through would raise the
    // count.
    EXPECT_EQ(fields.size(), 22);
    EXPECT_EQ(contentsOf(fields, "3000"), QList<QByteArray>{"4711"});
    EXPECT_EQ(contentsOf(fields, "6302"), QList<QByteArray>{"000001"});
    // Each control character becomes exactly one space, so CR LF turns into two and the time still
    // fills its six places.
    EXPECT_EQ(contentsOf(fields, "6201"), QList<QByteArray>{"09  00"});
    EXPECT_EQ(contentsOf(fields, "6305"), QList<QByteArray>{(folder + QStringLiteral("/Bef und.jpg")).toUtf8()});
}

TEST_F(ExportGDTTest, FieldsAreFittedByTheirRules)
{
    Patient patient = max;
    patient.lastname = QString(30, QLatin1Char('L'));
    const QString comment(80, QLatin1Char('c'));
    // The empty title leaves no line of its own, so the single 6220 expected below is the
    // description.
    const ResultSet set(QString(), ResultSet::composeDescription(true, comment), {},
                        {folder + QStringLiteral("/a.jpg"), folder + QStringLiteral("/b.tiff")});
    const QList<CheckedGDTField> fields = exportAndCheck(patient, set, '1', QStringLiteral("24122024-09300000"));
    EXPECT_EQ(contentsOf(fields, "3101"), QList<QByteArray>{QByteArray(28, 'L')});
    EXPECT_EQ(contentsOf(fields, "6201"), QList<QByteArray>{"093000"});
    // The prefix takes 17 of the 60 characters, which leaves room for 43 of the 80 letters.
    EXPECT_EQ(contentsOf(fields, "6220"), QList<QByteArray>{("Befundkommentar: " + comment).left(60).toLatin1()});
    EXPECT_EQ(contentsOf(fields, "6302"), (QList<QByteArray>{"000001", "000002"}));
    EXPECT_EQ(contentsOf(fields, "6303"), (QList<QByteArray>{"jpg", "tiff"}));
    EXPECT_EQ(contentsOf(fields, "6304"), (QList<QByteArray>{"Untersuchungsdaten", "Untersuchungsdaten"}));
    QList<QByteArray> order;
    for (const CheckedGDTField& field : fields)
        order.append(field.id);
    EXPECT_EQ(order, (QList<QByteArray>{"8000", "8100", "8315", "8316", "9206", "9218", "0102", "0103", "3000",
                                        "3101", "3102", "3103", "8402", "6200", "6201", "6220", "6302", "6303",
                                        "6304", "6305", "6302", "6303", "6304", "6305"}));
}

TEST_F(ExportGDTTest, AttachmentWithATooLongPathIsLeftOutAndReported)
{
    QStringList warnings;
    Logger::setRootLevel(LogLevel::Fine);
    // In place before the result set is built, so that warnings from building it and from
    // exporting it are both collected.
    Logger::setRootSubscriber([&](const LogRecord& r) {
        if (r.level == LogLevel::Warning && r.loggerName == QStringLiteral("GDT File"))
            warnings.append(r.message);
    });
    // A cut path would name a file that does not exist: the attachment is left
    // out whole, the others are numbered without a gap.
    const QString first = QStringLiteral("/Users/Shared/GDT/a.jpg");
    // The folder part has 18 characters: 18 + 43 + 5 = 66 is over the limit of 60, while 18 + 38 +
    // 4 = 60 below just meets it and must be kept.
    const QString longPath = QStringLiteral("/Users/Shared/GDT/") + QString(43, QLatin1Char('n')) + QStringLiteral(".tiff");
    const QString exactly60 = QStringLiteral("/Users/Shared/GDT/") + QString(38, QLatin1Char('m')) + QStringLiteral(".jpg");
    ASSERT_EQ(longPath.size(), 66);
    ASSERT_EQ(exactly60.size(), 60);
    const ResultSet set(QStringLiteral("Pelvane Untersuchung"), std::nullopt, {}, {first, longPath, exactly60});
    EXPECT_TRUE(set.isValid());
    // The result set itself sorts out the long path when it is built and stays valid; the export
    // later passes the same list on to its caller.
    EXPECT_EQ(set.omittedAttachments, QStringList{longPath});

    QString error;
    QStringList omitted;
    EXPECT_TRUE(ExportGDT::exportResult(Config::instance(), max, QStringLiteral("ALLG00"),
                                        QStringLiteral("24122024-093000"), set, &error, &omitted))
        << error.toStdString();
    // The subscriber refers to the local `warnings`, so it has to be removed before the test ends.
    Logger::setRootSubscriber({});
    EXPECT_EQ(omitted, QStringList{longPath});

    QList<CheckedGDTField> fields;
    ASSERT_TRUE(checkGDTBytes(exported(), '1', &fields));
    EXPECT_EQ(contentsOf(fields, "6302"), (QList<QByteArray>{"000001", "000002"}));
    EXPECT_EQ(contentsOf(fields, "6303"), (QList<QByteArray>{"jpg", "jpg"}));
    EXPECT_EQ(contentsOf(fields, "6304").size(), 2);
    EXPECT_EQ(contentsOf(fields, "6305"), (QList<QByteArray>{first.toLatin1(), exactly60.toLatin1()}));
    // 16 lines without attachments plus four for each of the two that were kept, 24 in all.
    EXPECT_EQ(fields.size(), 16 + 2 * 4);

    const auto named = std::count_if(warnings.cbegin(), warnings.cend(),
                                     [&](const QString& w) { return w.contains(longPath); });
    // Both the result set and the export know of the omission, but it may be logged only once.
    EXPECT_EQ(named, 1) << warnings.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(ExportGDT::omittedAttachmentsNotice(omitted),
              QStringLiteral("Diese Datei wurde nicht in das GDT-Ergebnis übernommen, weil ihr Pfad länger als 60 "
                             "Zeichen ist:\n") + longPath);
    // Two paths switch the sentence to the plural, and an empty list gives no text at all.
    EXPECT_TRUE(ExportGDT::omittedAttachmentsNotice({longPath, longPath + "x"})
                    .startsWith(QStringLiteral("Diese Dateien wurden nicht")));
    EXPECT_TRUE(ExportGDT::omittedAttachmentsNotice({}).isEmpty());
}

TEST_F(ExportGDTTest, OnlyAttachmentLeftOutStillWritesTheResult)
{
    const QString longPath = QStringLiteral("/Users/Shared/GDT/") + QString(50, QLatin1Char('n')) + QStringLiteral(".tiff");
    const ResultSet set(QStringLiteral("Pelvane Untersuchung"), std::nullopt, {}, {longPath});
    ExportGDT gdt(Config::instance(), max, QStringLiteral("ALLG00"), QStringLiteral("24122024-093000"), set);
    EXPECT_TRUE(gdt.errors().isEmpty());
    EXPECT_EQ(gdt.omittedAttachments(), QStringList{longPath});
    QString error;
    ASSERT_TRUE(gdt.writeResult(&error)) << error.toStdString();
    QList<CheckedGDTField> fields;
    ASSERT_TRUE(checkGDTBytes(exported(), '1', &fields));
    EXPECT_TRUE(contentsOf(fields, "6302").isEmpty());
    EXPECT_TRUE(contentsOf(fields, "6305").isEmpty());
    EXPECT_EQ(contentsOf(fields, "6220"), QList<QByteArray>{"Pelvane Untersuchung"});
}

TEST_F(ExportGDTTest, UnknownCodeIsWrittenAndEncodedAsAscii)
{
    for (const char* code : {"7", "x", ""}) {
        SCOPED_TRACE(code);
        // A code that is not known falls back to 1. Field 9206 must then say 1 too and not repeat
        // the configured text, because the reader chooses its decoding by that field.
        Config::instance().gdtCharsetCode = QString::fromLatin1(code);
        exportAndCheck(max, foto, '1');
    }
}

TEST_F(ExportGDTTest, MalformedTimeOrBirthdayLeavesOnlyThatLineOut)
{
    Patient patient = max;
    patient.birthday = QStringLiteral("17.05.1980");
    // Neither value has the expected form: the birthday is not year-month-day, and the time has no
    // part after a hyphen. The date before it is still written to 6200, and the export succeeds.
    const QList<CheckedGDTField> fields = exportAndCheck(patient, foto, '1', QStringLiteral("24122024"));
    EXPECT_TRUE(contentsOf(fields, "3103").isEmpty());
    EXPECT_TRUE(contentsOf(fields, "6201").isEmpty());
    EXPECT_EQ(contentsOf(fields, "6200"), QList<QByteArray>{"24122024"});
    EXPECT_EQ(contentsOf(fields, "6305"), QList<QByteArray>{"/Users/Shared/GDT/Befund1.jpg"});
}

TEST_F(ExportGDTTest, MissingFolderFails)
{
    // Replaces the folder prepared by SetUp with one that was never created. The error text must
    // quote the setting exactly as it stands here.
    Config::instance().gdt_exportfolder = work.filePath(QStringLiteral("missing"));
    QString error;
    EXPECT_FALSE(ExportGDT::exportResult(Config::instance(), max, QStringLiteral("ALLG00"),
                                         QStringLiteral("24122024-093000"), foto, &error));
    EXPECT_EQ(error, QStringLiteral("Das GDT-Ergebnis wurde nicht geschrieben. Der GDT-Exportordner „%1“ existiert "
                                    "nicht.")
                         .arg(Config::instance().gdt_exportfolder));
}

TEST(ExportGDTDialog, NoImagesSelected)
{
    QWidget window;
    window.resize(1000, 700);
    window.show();
    AppWindow::setMainWindow(&window);
    // Without transitions a click followed by one round of events is enough to finish the future;
    // otherwise the test would have to wait for the closing animation. The dialog still reports
    // its normal duration of 650.
    AnimatedDialog::setInstantTransitions(true);
    QFuture<QVariant> closed = ExportGDT::noImagesSelected(&window, Config::instance());
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->transition(), DialogTransitionType::size);
    EXPECT_EQ(dialog->duration(), 650);
    EXPECT_TRUE(dialog->barrierDismissible());
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Keine Dateien ausgewählt!"));
    QStringList texts;
    for (QLabel* label : frame->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Wählen Sie eine oder mehrere Dateien aus, um zu exportieren")));
    QPushButton* ok = nullptr;
    for (QPushButton* button : frame->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_TRUE(ok);
    ok->click();
    QApplication::processEvents();
    EXPECT_TRUE(closed.isFinished());
    AnimatedDialog::setInstantTransitions(false);
    // A plain processEvents does not carry out pending deleteLater calls, so they are sent
    // explicitly here, while `window` still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // `window` is a local variable, so the pointer to it must not outlive this test.
    AppWindow::setMainWindow(nullptr);
}

TEST(ResultSet, TitleAndDescription)
{
    // The blank between record name and type is set even when the record name is empty. With the
    // flag false, as in the next check, the type is dropped.
    EXPECT_EQ(ResultSet::composeTitle(QString(), true, QStringLiteral("Foto")), QStringLiteral(" Foto"));
    EXPECT_EQ(ResultSet::composeTitle(QStringLiteral("Pelvane Eintrag"), false, QStringLiteral("Foto")),
              QStringLiteral("Pelvane Eintrag"));
    // An empty comment and a flag set to false both give no description at all, not an empty one.
    EXPECT_FALSE(ResultSet::composeDescription(true, QString()));
    EXPECT_FALSE(ResultSet::composeDescription(false, QStringLiteral("x")));
    const ResultSet set(QString(), QString(), {QStringLiteral("t1"), QStringLiteral("t2")}, {});
    // Tags are stored as finished lines without their CR LF, which the length still counts: 7 + 2
    // + 2 = 11. The empty title and description add nothing.
    EXPECT_EQ(set.lines, (QStringList{QStringLiteral("0116228t1"), QStringLiteral("0116228t2")}));
}

} // namespace
