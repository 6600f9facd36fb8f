// The view-mode and sort bar: the stored image order and the mode changes.
#include "frontend/pages/examination/PatientContentTitle.h"

#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace {

// Shows the bar in a window over a fresh application box and checks its two outputs: the order
// text stored under image_sorting and the mode names handed to the callback, which are gathered in
// changes. Each test has its own directory, so the key is absent until a bar is shown or the test
// writes it. Choices are made by emitting the combo boxes' activated signal, which runs the
// connected handlers without changing the shown index.
class PatientContentTitleTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        BoxStore::instance().closeAll();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
    }
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        BoxStore::instance().closeAll();
    }
    PatientContentTitle* bar(const QString& mode)
    {
        // The window is the parent and owns the bar, though a test may delete it earlier. The
        // lambda writes to the fixture, so the bar must not report after the test object is gone.
        auto* b = new PatientContentTitle(mode, [this](const QString& m) { changes << m; }, window.get());
        b->setGeometry(0, 100, window->width(), PatientContentTitle::kHeight);
        b->show();
        return b;
    }
    void shoot(QWidget*)
    {
        QApplication::processEvents();
        window->grab().save(shotPath(QStringLiteral("patient_content_title.png")));
    }
    static QString stored() { return BoxStore::application()->get(QStringLiteral("image_sorting")).toString(); }

    TempWorkDir work;
    QStringList changes;
};

TEST_F(PatientContentTitleTest, FirstShowingStoresAscending)
{
    EXPECT_FALSE(BoxStore::application()->containsKey(QStringLiteral("image_sorting")));
    // The answer is already ascending while nothing is stored; the key is only written once the
    // bar is shown.
    EXPECT_TRUE(PatientContentTitle::sortsAscending());
    PatientContentTitle* b = bar(PatientContentTitle::allExaminations());
    EXPECT_EQ(stored(), "Aufsteigend sortieren");
    EXPECT_EQ(b->height(), 35);
    EXPECT_EQ(b->titleLabel()->text(), "Untersuchungsdaten");
    ASSERT_NE(b->sortingBox(), nullptr);
    EXPECT_EQ(b->sortingBox()->currentText(), "Aufsteigend sortieren");
    EXPECT_EQ(b->viewModeBox()->count(), 2);
    EXPECT_EQ(b->viewModeBox()->itemText(1), "Nach Kategorie");
}

TEST_F(PatientContentTitleTest, SortChoiceIsStoredAndRebuildsWithTheCurrentMode)
{
    PatientContentTitle* b = bar(PatientContentTitle::allExaminations());
    // Index 1 is the descending entry. The callback then receives the unchanged mode, which is how
    // a rebuild is asked for after a sort choice.
    emit b->sortingBox()->activated(1);
    EXPECT_EQ(stored(), "Absteigend sortieren");
    EXPECT_FALSE(PatientContentTitle::sortsAscending());
    EXPECT_EQ(changes, (QStringList{"Alle Untersuchungen"}));
    // A new bar (the next patient, a restart) shows the stored order.
    delete b;
    PatientContentTitle* again = bar(PatientContentTitle::allExaminations());
    EXPECT_EQ(again->sortingBox()->currentText(), "Absteigend sortieren");
    shoot(again);
}

TEST_F(PatientContentTitleTest, ModeChoiceAndNoSortingByCategory)
{
    PatientContentTitle* b = bar(PatientContentTitle::byCategory());
    // The category view has no sorting box at all, so callers must expect a null pointer in this
    // mode.
    EXPECT_EQ(b->sortingBox(), nullptr);
    EXPECT_EQ(b->viewModeBox()->currentText(), "Nach Kategorie");
    emit b->viewModeBox()->activated(0);
    EXPECT_EQ(changes, (QStringList{"Alle Untersuchungen"}));
    // An unknown stored text counts as not ascending, whereas a missing key counts as ascending.
    BoxStore::application()->put(QStringLiteral("image_sorting"), QStringLiteral("irgendwas"));
    EXPECT_FALSE(PatientContentTitle::sortsAscending());
}

} // namespace
