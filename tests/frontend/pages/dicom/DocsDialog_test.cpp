// The doctors dialog: its rules as a table, the clicks, adding a doctor on
// the stand-in, and pictures for a look by eye.
#include "frontend/pages/dicom/DicomDeviceRow.h"
#include "frontend/pages/dicom/DocsDialog.h"
#include "helpers/AnimatedDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "DicomIntakeFixture.h"

#include <gtest/gtest.h>

namespace {

// One row of the add button's rule. The texts are UTF-8 because of the umlauts and are converted
// with fromUtf8() before use.
struct AddCase {
    const char* title;
    const char* first;
    const char* last;
    bool enabled;
};

// These rules are static, so they are checked without opening a dialog.
TEST(DocsDialogRules, AddButtonNeedsBothNamesAndNoSeparator)
{
    // The title may be empty, both names may not, and "^", "\\" or "=" in a field blocks the
    // button. The last row shows that nothing is trimmed: a single blank counts as a name.
    const AddCase cases[] = {
        {"", "Anna", "", false},        {"", "", "Zahnweiß", false},      {"", "Anna", "Zahnweiß", true},
        {"Dr.", "Anna", "Zahnweiß", true}, {"Dr.^", "Anna", "Zahnweiß", false}, {"", "An^na", "Zahnweiß", false},
        {"", "Anna", "Zahn\\weiß", false}, {"", "Anna=", "Zahnweiß", false}, {" ", " ", " ", true},
    };
    // The texts are added to the failure output, since all rows share one check and could not be
    // told apart otherwise.
    for (const AddCase& c : cases)
        EXPECT_EQ(DocsDialog::canAdd(QString::fromUtf8(c.title), QString::fromUtf8(c.first), QString::fromUtf8(c.last)),
                  c.enabled)
            << c.title << "|" << c.first << "|" << c.last;
    // An empty title still leaves its "^" in front, so the names keep their places in the stored
    // text.
    EXPECT_EQ(DocsDialog::doctorText({}, QStringLiteral("Anna"), QStringLiteral("Zahnweiß")),
              QStringLiteral("^Anna^Zahnweiß"));
    EXPECT_EQ(DocsDialog::shownText(QStringLiteral("Dr.^Anna^Zahnweiß")), QStringLiteral("Dr. Anna Zahnweiß"));
    // A row takes 50, with 75 as the least and 375 as the most: two rows give 100, while ten would
    // give 500 and are cut.
    EXPECT_EQ(DocsDialog::listHeight(0), 75);
    EXPECT_EQ(DocsDialog::listHeight(2), 100);
    EXPECT_EQ(DocsDialog::listHeight(10), 375);
    // The dialog is 325 higher than its list, so 375 gives 700 and the empty list's 75 gives 400.
    EXPECT_EQ(DocsDialog::dialogHeight(10), 700);
    EXPECT_EQ(DocsDialog::dialogHeight(0), 400);
}

// The dialog reports its result through a callback, which this fixture collects so that a test can
// compare what was chosen and how often.
class DocsDialogTest : public DicomIntakeTest {
protected:
    // Forgets earlier choices, then hands back the topmost dialog. The result can be null, so
    // callers assert it before use.
    DocsDialog* open(const QStringList& docs)
    {
        chosen.clear();
        DocsDialog::show(window.get(), docs, [this](const QString& doc) { chosen << doc; });
        QCoreApplication::processEvents();
        return topDialog<DocsDialog>();
    }
    // A list rather than one text, so a callback that came twice would be noticed.
    QStringList chosen;
};

// The first click on a row selects it and the second one chooses it. The callback gets the stored
// text with its "^", not the form with blanks shown in the row.
TEST_F(DocsDialogTest, ASecondClickChoosesTheDoctorTextUnchanged)
{
    DocsDialog* d = open({QStringLiteral("Dr.^Anna^Zahnweiß"), QStringLiteral("^Paul^Krone")});
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->titleLabel()->text(), QStringLiteral("Behandelnden Arzt auswählen"));
    ASSERT_EQ(d->rows().size(), 2);
    EXPECT_EQ(d->rows().at(0)->nameLabel()->text(), QStringLiteral("Dr. Anna Zahnweiß"));
    EXPECT_FALSE(d->chooseButton()->isVisibleTo(d));
    EXPECT_FALSE(d->addButton()->isEnabled());
    EXPECT_EQ(d->listArea()->height(), 100);
    // Two rows make a list of 100, plus 325 for the rest of the dialog.
    EXPECT_EQ(d->height(), 425);
    shot(window.get(), QStringLiteral("dicom_docs_dialog.png"));
    d->clickRow(0);
    EXPECT_EQ(d->selectedIndex(), 0);
    EXPECT_TRUE(d->chooseButton()->isVisibleTo(d));
    EXPECT_EQ(d->_resolveContentBackgroundColor(0), Config::primaryColor());
    // Hovering colours another row but leaves the selection on row 0, so the next click there is
    // still its second one.
    d->setHoveredIndex(1);
    EXPECT_EQ(d->_resolveContentBackgroundColor(1), DocsDialog::hoverColor());
    EXPECT_TRUE(chosen.isEmpty());
    d->clickRow(0);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Dr.^Anna^Zahnweiß")});
}

// Walks the form from one name to a blocked character to a valid doctor, and then checks both
// answers of the server.
TEST_F(DocsDialogTest, NoDoctorsShowsTheTextAndAddsOnTheServer)
{
    DocsDialog* d = open({});
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->emptyLabel()->isVisibleTo(d));
    EXPECT_EQ(d->emptyLabel()->text(), QStringLiteral("Keine Ärzte vorhanden"));
    EXPECT_EQ(d->emptyLabel()->height(), 75);
    EXPECT_FALSE(d->chooseButton()->isVisibleTo(d));
    d->firstNameField()->setText(QStringLiteral("Ilse"));
    EXPECT_FALSE(d->addButton()->isEnabled());
    // Both names are filled now, so it is the "^" that keeps the button off, and the hint tells
    // the user so.
    d->lastNameField()->setText(QStringLiteral("Brück^e"));
    EXPECT_FALSE(d->addButton()->isEnabled());
    EXPECT_TRUE(d->hintLabel()->isVisibleTo(d));
    shot(window.get(), QStringLiteral("dicom_docs_dialog_empty_hint.png"));
    d->lastNameField()->setText(QStringLiteral("Brücke"));
    EXPECT_TRUE(d->addButton()->isEnabled());
    EXPECT_FALSE(d->hintLabel()->isVisibleTo(d));
    QFuture<bool> added = d->addDoctor();
    ASSERT_TRUE(waitFor([&] { return added.isFinished(); }));
    EXPECT_TRUE(added.result());
    // Adding also chooses the new doctor: the callback runs without a click on a row. The list was
    // empty before, so the new entry has index 0.
    EXPECT_EQ(chosen, QStringList{QStringLiteral("^Ilse^Brücke")});
    EXPECT_EQ(d->docs().last(), QStringLiteral("^Ilse^Brücke"));
    EXPECT_EQ(d->selectedIndex(), 0);
    EXPECT_EQ(lines(QStringLiteral("INFO: Adding new doc to server: ^Ilse^Brücke")).size(), 1);
    // Refused by the server: the dialog stays as it is.
    chosen.clear();
    d->lastNameField()->setText(QStringLiteral("Brückner"));
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("addDoc"), QStringLiteral("nein")}}}});
    QFuture<bool> again = d->addDoctor();
    // A refusal ends the future with false instead of leaving it open. The callback stays silent
    // and the typed name is kept for another try.
    ASSERT_TRUE(waitFor([&] { return again.isFinished(); }));
    EXPECT_FALSE(again.result());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(d->lastNameField()->text(), QStringLiteral("Brückner"));
    EXPECT_EQ(lines(QStringLiteral("ERROR: Cannot add new doc")).size(), 1);
}

TEST_F(DocsDialogTest, TenDoctorsCutTheListAt375)
{
    QStringList docs;
    // arg() replaces both places of %1, so 3 gives "Dr.^Vor3^Nach3".
    for (int i = 0; i < 10; ++i)
        docs << QStringLiteral("Dr.^Vor%1^Nach%1").arg(i);
    DocsDialog* d = open(docs);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->listArea()->height(), 375);
    EXPECT_EQ(d->height(), 700);
    shot(window.get(), QStringLiteral("dicom_docs_dialog_ten.png"));
}

} // namespace
