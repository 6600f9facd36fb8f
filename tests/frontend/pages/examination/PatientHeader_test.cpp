// The patient header against the stand-in: the GDT name by the resolution
// mode, the manual correction with its difference count, a confirmed rename
// kept in the local records, failures and late replies, and the bar's heights.
#include "frontend/pages/examination/ArchiveTestKit.h"

#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/examination/PatientHeader.h"
#include "helpers/SettingsTextField.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class PatientHeaderTest : public ArchiveServerTest {
protected:
    void SetUp() override
    {
        ArchiveServerTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before the server is used.
        if (HasFatalFailure())
            return;
        // Drops requests made during the base setup, so the log holds only what the test itself
        // causes.
        server->clearRequests();
    }
    void TearDown() override
    {
        // The stand-in keeps its data for the suite: the seeded name again.
        server->reset();
        // Must run before the base TearDown, while the server can still be reached; several tests
        // rename patient 1009, and later ones start from this name.
        data(QueryStorage::changePatientName(QStringLiteral("Hans-Jörg"), GraphQLNumber(qint64(1009)),
                                             QStringLiteral("Löwe")));
        ArchiveServerTest::TearDown();
    }

    // A GDT name has the form first---last, such as Anna---Schmidt. Without one there is no second
    // name to resolve, and the header keeps the given one.
    static Patient loewe(std::optional<QString> gdtName = std::nullopt)
    {
        return Patient(1009, QStringLiteral("Hans-Jörg"), QStringLiteral("Löwe"), QStringLiteral("1970-02-14"),
                       QStringLiteral("---"), gdtName);
    }

    PatientHeader* header(const Patient& p, bool workdeskOpen = false)
    {
        // The first callback counts closes of the patient, the second closes of the work desk. The
        // desk state decides which of them the close button runs.
        auto* h = new PatientHeader(p, workdeskOpen, [this] { ++closed; }, [this] { ++desksClosed; });
        // The parameter hides the member of the same name, hence the explicit this.
        h->setOnRenamed([this](const Patient& renamed) { this->renamed << renamed; });
        window->layout()->addWidget(h);
        // The stretch takes up the spare room below, so the layout does not have to give it to the
        // header, whose height is measured in a test. The cast requires the window to have a
        // QVBoxLayout.
        static_cast<QVBoxLayout*>(window->layout())->addStretch(1);
        h->show();
        QApplication::processEvents();
        return h;
    }

    // The names of every renamePatient the stand-in received.
    QList<QStringList> renames()
    {
        QList<QStringList> out;
        for (const QJsonValue& r : server->requests()) {
            // The log keeps each body as text, so it is parsed again here. A body that is not a
            // JSON object yields an empty one and is passed over by the query check.
            const QJsonObject body = QJsonDocument::fromJson(r.toObject().value("body").toString().toUtf8()).object();
            if (!body.value("query").toString().contains("renamePatient"))
                continue;
            const QJsonObject v = body.value("variables").toObject();
            out << QStringList{v.value("firstName").toString(), v.value("lastName").toString()};
        }
        return out;
    }

    static QWidget* dialogContent()
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        // A dialog that is still closing counts as gone; otherwise its fields and buttons would
        // still be found after the user has answered it.
        return d && !d->isClosing() ? d->content() : nullptr;
    }
    static QString dialogTexts()
    {
        QStringList texts;
        if (QWidget* c = dialogContent())
            for (QLabel* l : c->findChildren<QLabel*>())
                texts << l->text();
        return texts.join('\n');
    }
    static void typeInto(QLineEdit* field, const QString& text)
    {
        // As typed: the field reports the edit to its controller.
        field->setFocus();
        field->setText(text);
        // setText emits textChanged but not textEdited, so code that listens for user edits would
        // miss the new text without this.
        emit field->textEdited(text);
        field->clearFocus();
    }
    // Clicks the first button with exactly this text. A failed assertion here leaves only this
    // helper, and the calling test goes on.
    static void press(const QString& text)
    {
        QWidget* c = dialogContent();
        ASSERT_NE(c, nullptr);
        for (QPushButton* b : c->findChildren<QPushButton*>())
            if (b->text() == text) {
                // Returns right after the click: its handler may replace or close the dialog, and
                // the list of buttons being walked would then be out of date.
                b->click();
                QApplication::processEvents();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }
    // The list is empty when no dialog is open. In the correction dialog the first name comes at
    // index 0 and the last name at index 1.
    static QList<QLineEdit*> fields()
    {
        QList<QLineEdit*> out;
        if (QWidget* c = dialogContent())
            out = c->findChildren<QLineEdit*>();
        return out;
    }
    // The header starts expanded and leaves that state by itself; this waits for the change, at
    // most three seconds.
    void waitForFirstFrame(PatientHeader* h)
    {
        ASSERT_TRUE(waitFor([h] { return !h->expanded(); }, 3000));
    }

    int closed = 0;
    int desksClosed = 0;
    QList<Patient> renamed;
};

TEST_F(PatientHeaderTest, ManualCorrectionOfFewCharactersIsSentAndKept)
{
    // The stored record has MALE where the header's patient has ---, so the end of the test can
    // tell whether a rename changes only the names or overwrites the whole record.
    BoxStore::patient()->put(QStringLiteral("current_patient"),
                             QVariant::fromValue(Patient(1009, "Hans-Jörg", "Löwe", "1970-02-14", "MALE")));
    LatestDashientsStorage::instance().addPatient(loewe(QStringLiteral("Hans---Löwe")));
    // In manual mode the header does not act on a GDT name by itself, so the only renames in the
    // log come from the dialog.
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Manuell");
    PatientHeader* h = header(loewe(QStringLiteral("Hans---Löwe")));
    waitForFirstFrame(h);
    EXPECT_EQ(h->nameLabel()->text(), "Löwe, Hans-Jörg");

    h->pencilButton()->click();
    ASSERT_EQ(fields().size(), 2);
    EXPECT_EQ(fields()[0]->text(), "Hans-Jörg");
    EXPECT_EQ(fields()[1]->text(), "Löwe");
    // The count fits a comparison place by place: ö/o, w/e and e/w differ, and the extra letter at
    // the end makes four.
    typeInto(fields()[1], QStringLiteral("Loewe")); // 4 differences: refused before anything is sent
    press(QStringLiteral("OK"));
    EXPECT_TRUE(dialogTexts().contains("Ihre Änderung beinhaltet mehr als 3 Zeichen."));
    EXPECT_TRUE(renames().isEmpty());
    press(QStringLiteral("Zurück zum Editieren"));
    ASSERT_EQ(fields().size(), 2);
    EXPECT_EQ(fields()[1]->text(), "Löwe") << "the refused input is not kept";

    // One added letter is one difference, within the limit of three, so this one is sent.
    typeInto(fields()[1], QStringLiteral("Löwer"));
    press(QStringLiteral("OK"));
    ASSERT_TRUE(waitFor([this] { return !renamed.isEmpty(); }));
    EXPECT_EQ(renames(), (QList<QStringList>{{"Hans-Jörg", "Löwer"}}));
    EXPECT_EQ(h->nameLabel()->text(), "Löwer, Hans-Jörg");
    EXPECT_EQ(renamed[0].lastname, "Löwer");

    // Kept beyond this header: the current patient and the recent list, gender and gdtName as they were.
    const Patient current = BoxStore::patient()->get(QStringLiteral("current_patient")).value<Patient>();
    EXPECT_EQ(current.lastname, "Löwer");
    EXPECT_EQ(current.gender, "MALE");
    const QList<Patient> latest = LatestDashientsStorage::instance().latestPatients();
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].lastname, "Löwer");
    // The GDT name keeps its old text although the last name is now Löwer; a rename does not
    // rewrite it.
    EXPECT_EQ(latest[0].gdtName, std::optional<QString>(QStringLiteral("Hans---Löwe")));
    // Asks the server itself, so a change made only in the local records would not pass.
    const QJsonObject onServer = data(QueryStorage::readPatient(GraphQLNumber(qint64(1009)))).value("readPatient").toObject();
    EXPECT_EQ(onServer.value("lastname").toString(), "Löwer");
}

TEST_F(PatientHeaderTest, MuellerInsteadOfMuellerWithUmlautCountsFiveAndIsRefused)
{
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Manuell");
    PatientHeader* h = header(Patient(1009, QStringLiteral("Hans-Jörg"), QStringLiteral("Müller"), QStringLiteral("1970-02-14")));
    h->showCorrectName();
    // Place by place ü/u, l/e, e/l and r/e differ, the fourth letter matches, and the extra r
    // makes five.
    typeInto(fields()[1], QStringLiteral("Mueller"));
    press(QStringLiteral("OK"));
    EXPECT_TRUE(dialogTexts().contains("Nutzen Sie diese Funktion nur um einzelne Zeichen zu korrigieren!"));
    // A refusal gives nothing to wait for, so the pause allows a request sent by mistake to reach
    // the log.
    QTest::qWait(100);
    EXPECT_TRUE(renames().isEmpty());
}

TEST_F(PatientHeaderTest, AutomaticModeAppliesTheGdtNameWithoutAsking)
{
    // The mode is left as the base setup provides it; no dialog appears, and the GDT name is split
    // at --- into Anna and Schmidt.
    PatientHeader* h = header(loewe(QStringLiteral("Anna---Schmidt")));
    ASSERT_TRUE(waitFor([this] { return !renamed.isEmpty(); }));
    EXPECT_EQ(dialogContent(), nullptr);
    EXPECT_EQ(renames(), (QList<QStringList>{{"Anna", "Schmidt"}}));
    EXPECT_EQ(h->patient().firstname, "Anna");
    EXPECT_EQ(h->patient().gdtName, std::optional<QString>(QStringLiteral("Anna---Schmidt")));
}

TEST_F(PatientHeaderTest, AGdtNameWithAQuestionMarkIsNeitherAppliedNorOffered)
{
    // These are the two modes in which the header would otherwise act on a GDT name unasked, by
    // applying it or by offering it.
    for (const char* mode : {"Automatisiert", "Nachfragen"}) {
        Config::instance().gdt_nameresolutionmode = QString::fromLatin1(mode);
        PatientHeader* h = header(loewe(QStringLiteral("Anna---Schm?dt")));
        waitForFirstFrame(h);
        EXPECT_EQ(dialogContent(), nullptr) << mode;
        // Removes the header before the next mode is set, so the second pass is not influenced by
        // the first one.
        delete h;
    }
    QTest::qWait(100);
    EXPECT_TRUE(renames().isEmpty());
}

TEST_F(PatientHeaderTest, AskingModeTrimsTheFieldAndSendsNothingWithoutAWord)
{
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Nachfragen");
    PatientHeader* h = header(loewe(QStringLiteral("Anna Maria---Schmidt")));
    ASSERT_TRUE(waitFor([] { return dialogContent() != nullptr; }, 3000));
    EXPECT_TRUE(dialogTexts().contains("Eine Namensänderung dieses Patienten wurde erkannt."));
    EXPECT_TRUE(dialogTexts().contains("Hans-Jörg Löwe"));
    ASSERT_EQ(fields().size(), 1);
    // The dialog has a single field for the whole name, with the --- shown as a blank.
    EXPECT_EQ(fields()[0]->text(), "Anna Maria Schmidt");

    // Blanks alone leave no word after trimming, so the button sends nothing.
    typeInto(fields()[0], QStringLiteral("   "));
    press(QStringLiteral("Name aktualisieren"));
    QTest::qWait(150);
    EXPECT_TRUE(renames().isEmpty());

    h->showCanUpdateName();
    // Runs of blanks shrink to one, and the last word becomes the last name: the request carries
    // Anna Maria and Schmidt.
    typeInto(fields()[0], QStringLiteral(" Anna  Maria   Schmidt "));
    press(QStringLiteral("Name aktualisieren"));
    ASSERT_TRUE(waitFor([this] { return !renamed.isEmpty(); }));
    EXPECT_EQ(renames(), (QList<QStringList>{{"Anna Maria", "Schmidt"}}));
    EXPECT_EQ(h->nameLabel()->text(), "Schmidt, Anna Maria");
}

TEST_F(PatientHeaderTest, AFailedRenameChangesNothing)
{
    // Has to be set before the rename is sent; the server then answers renamePatient with this
    // error instead of a patient.
    server->control(QJsonObject{{"errors", QJsonObject{{"renamePatient", "gesperrt"}}}});
    PatientHeader* h = header(loewe());
    h->updatePatientName(QStringLiteral("Hans"), QStringLiteral("Löwe"));
    ASSERT_TRUE(waitFor([this] { return !renames().isEmpty(); }));
    // The log proves that the request arrived, not that its answer did. The pause lets the error
    // reply be handled before the test checks that nothing changed.
    QTest::qWait(200);
    EXPECT_TRUE(renamed.isEmpty());
    EXPECT_EQ(h->nameLabel()->text(), "Löwe, Hans-Jörg");
    EXPECT_EQ(dialogContent(), nullptr);
}

TEST_F(PatientHeaderTest, ARenameAnsweredAfterTheHeaderWentChangesNoLocalRecord)
{
    BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(loewe()));
    // The reply is held back for 300 ms, so the header is deleted while it is outstanding. The
    // wait of 600 ms below leaves time for it to arrive with no header left.
    server->control(QJsonObject{{"delays", QJsonObject{{"renamePatient", 300}}}});
    PatientHeader* h = header(loewe());
    h->updatePatientName(QStringLiteral("Hans"), QStringLiteral("Löwe"));
    delete h; // another patient opened meanwhile
    QTest::qWait(600);
    EXPECT_TRUE(renamed.isEmpty());
    EXPECT_EQ(BoxStore::patient()->get(QStringLiteral("current_patient")).value<Patient>().firstname, "Hans-Jörg");
}

TEST_F(PatientHeaderTest, AnAnonymousPatientShowsStarsAndHasNoNameMenu)
{
    // The GDT name would be applied to another patient, as the automatic test shows; for an
    // anonymous one it must not lead to a request.
    PatientHeader* h = header(Patient(1012, QString(), QStringLiteral("Anonym"), QStringLiteral("1900-01-01"),
                                      QStringLiteral("---"), QStringLiteral("Anna---Schmidt")));
    waitForFirstFrame(h);
    EXPECT_TRUE(h->anonymized());
    EXPECT_EQ(h->nameLabel()->text(), QString::fromUtf8("✷✷✷✷✷✷✷✷✷✷"));
    EXPECT_TRUE(renames().isEmpty());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), h->nameLabel()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(h->nameLabel(), &menu);
    EXPECT_EQ(FloatingMenu::current(), nullptr);
    // The pencil is still there; a new first name longer than 3 characters is refused.
    h->pencilButton()->click();
    // Four letters against an empty first name make four differences, one more than allowed.
    typeInto(fields()[0], QStringLiteral("Anna"));
    press(QStringLiteral("OK"));
    EXPECT_TRUE(dialogTexts().contains("Ihre Änderung beinhaltet mehr als 3 Zeichen."));
}

TEST_F(PatientHeaderTest, NameMenuOpensTheCorrection)
{
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Manuell");
    PatientHeader* h = header(loewe());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), h->nameLabel()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(h->nameLabel(), &menu);
    // sendEvent returns after the event has been handled, so the menu must exist by now; the
    // assertion guards the calls through the pointer below.
    ASSERT_NE(FloatingMenu::current(), nullptr);
    EXPECT_EQ(FloatingMenu::current()->entryText(0), "Anzeigename ändern");
    FloatingMenu::current()->activate(0);
    EXPECT_EQ(fields().size(), 2);
}

TEST_F(PatientHeaderTest, HeightsAndTheCloseButtonFollowTheWorkDesk)
{
    Config::instance().gdt_nameresolutionmode = QStringLiteral("Manuell");
    PatientHeader* h = header(loewe());
    EXPECT_EQ(h->height(), 144); // 20 % of 720
    shoot(QStringLiteral("patient_header_expanded.png"));
    waitForFirstFrame(h);
    QApplication::processEvents();
    // 0.12 × 720 is 86.4, which becomes 86 whole pixels.
    EXPECT_EQ(h->height(), 86); // 12 %
    shoot(QStringLiteral("patient_header.png"));
    h->closeButton()->click();
    EXPECT_EQ(closed, 1);

    h->setWorkdeskOpen(true);
    // The desk height applies as soon as the setter returns; no events are handled in between.
    EXPECT_EQ(h->height(), 55);
    EXPECT_EQ(h->idBadge()->width(), 75);
    EXPECT_FALSE(h->expanded());
    h->closeButton()->click();
    // The same button now runs the other callback, so closed keeps its count of 1 from the earlier
    // click.
    EXPECT_EQ(desksClosed, 1);
    EXPECT_EQ(closed, 1);
    shoot(QStringLiteral("patient_header_workdesk.png"));
    h->setWorkdeskOpen(false);
    // Closing the desk leads back to the compact height, not to the expanded 144 of the first
    // showing.
    EXPECT_EQ(h->height(), 86);
    EXPECT_EQ(h->idBadge()->width(), 100);
    EXPECT_EQ(h->idBadge()->text(), "#1009");
}

} // namespace
