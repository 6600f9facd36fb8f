// The archive cards against the practice-server stand-in: adding categories
// (empty, blanks, success, refusal), a category added from one settings frame
// listed by the next, the default categories and their fallback, and a server
// without categories.
#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "frontend/pages/settings/ArchiveAdvancedSettings.h"
#include "frontend/pages/settings/ArchiveGeneralSettings.h"
#include "frontend/pages/settings/GeneralSettings.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/SettingsDropdown.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The condition is asked before the first round of events and once more at the end, so one that
// comes true in the last round still counts.
bool waitFor(const std::function<bool()>& condition, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The texts a user would read on the card, in the order of its child widgets.
QStringList lines(const ArchiveGeneralSettings& card)
{
    QStringList out;
    for (QLabel* l : card.findChildren<QLabel*>()) {
        // Asks for visibility relative to the card, because most tests never show the card itself
        // and isVisible() would then be false for each label.
        if (l->isVisibleTo(&card) && !l->text().isEmpty())
            out << l->text();
    }
    return out;
}

// The cards share one list of names with the test, so a category added through a card shows up in
// names without asking the card. Log records are kept whole, as the refusal test looks at level
// and message.
class ArchiveSettingsTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        if (HasFatalFailure())
            return;
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        AppWindow::setMainWindow(window.get());
        names = std::make_shared<QStringList>(QStringList{QStringLiteral("Foto"), QStringLiteral("Röntgen")});
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r; });
        // Drops what the server has recorded during the setup, so that a test can demand exactly 0
        // requests.
        server->clearRequests();
    }
    void TearDown() override
    {
        // The subscriber writes into this fixture and must be gone before its members are.
        Logger::setRootSubscriber({});
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        window.reset();
        QCoreApplication::processEvents();
    }

    // Types a name into the dialog and presses its button.
    QFuture<void> add(ArchiveGeneralSettings& card, const QString& name)
    {
        card.requestCategoryName();
        AnimatedDialog* d = AnimatedDialog::topmost();
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(qobject_cast<PelvaneDialog*>(d->content())->titleLabel()->text(),
                  QStringLiteral("Neue Kategorie erstellen"));
        card.nameController().setText(name);
        return card.addCategory();
    }

    std::unique_ptr<QWidget> window;
    std::shared_ptr<QStringList> names;
    QList<LogRecord> records;
};

TEST_F(ArchiveSettingsTest, AnEmptyNameClosesTheDialogAndAddsNothing)
{
    auto* card = new ArchiveGeneralSettings(names, window.get());
    QFuture<void> f = add(*card, QString());
    EXPECT_TRUE(waitFor([&] { return f.isFinished(); }));
    // A closing dialog may still be the topmost one until its transition is over, so both states
    // count as closed.
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());
    EXPECT_EQ(names->size(), 2);
    // The empty name is caught before anything is sent.
    EXPECT_EQ(server->requests().size(), 0);
}

TEST_F(ArchiveSettingsTest, BlanksAreSentAsTyped)
{
    auto* card = new ArchiveGeneralSettings(names, window.get());
    QFuture<void> f = add(*card, QStringLiteral("  "));
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    // Two blanks are not an empty name: they are neither trimmed nor dropped, and both the shared
    // list and the storage hold them unchanged.
    EXPECT_EQ(names->last(), QStringLiteral("  "));
    EXPECT_EQ(CategoryStorage::categoriesList().last().name, QStringLiteral("  "));
}

TEST_F(ArchiveSettingsTest, ANewCategoryIsTheLastLineAndTheFieldIsEmptied)
{
    auto* card = new ArchiveGeneralSettings(names, window.get());
    int changed = 0;
    QObject::connect(card, &ArchiveGeneralSettings::categoryNamesChanged, [&] { ++changed; });
    QFuture<void> f = add(*card, QStringLiteral("Panorama"));
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    // Removes widgets that are only marked for deletion, so that lines() does not find labels of
    // an earlier state of the card.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(*names, QStringList({QStringLiteral("Foto"), QStringLiteral("Röntgen"), QStringLiteral("Panorama")}));
    EXPECT_EQ(lines(*card).last(), QStringLiteral("Panorama"));
    EXPECT_TRUE(card->nameController().text().isEmpty());
    // Once for one added category; the signal must not come a second time for the redraw or the
    // emptied field.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(CategoryStorage::categoriesList().last().name, QStringLiteral("Panorama"));
}

TEST_F(ArchiveSettingsTest, ARefusedCategoryStaysSilentWithAWarningAndKeepsTheText)
{
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("addCategory"), QStringLiteral("verboten")}}}});
    auto* card = new ArchiveGeneralSettings(names, window.get());
    QFuture<void> f = add(*card, QStringLiteral("Abgelehnt"));
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(names->size(), 2);
    EXPECT_EQ(card->nameController().text(), QStringLiteral("Abgelehnt"));
    // No error dialog may take the place of the name dialog; the warning in the log is the only
    // trace.
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());
    bool warned = false;
    // Other records may lie around it, so any warning that contains the name is enough.
    for (const LogRecord& r : records)
        warned |= r.level == LogLevel::Warning && r.message.contains(QStringLiteral("Abgelehnt"));
    EXPECT_TRUE(warned);
    // The text is there again at the next opening.
    card->requestCategoryName();
    EXPECT_EQ(card->nameController().text(), QStringLiteral("Abgelehnt"));
}

TEST_F(ArchiveSettingsTest, ACategoryAddedOnTheServerIsListedAtTheNextOpening)
{
    // The frame's other cards read and write files beside the working directory.
    TempWorkDir work;
    const QString added = QStringLiteral("Panorama 3D");
    auto fill = [] {
        QFuture<void> f = CategoryStorage::instance().fillCategoriesList();
        // A cancelled future is finished too, so waiting alone would take a failed load for a good
        // one.
        return waitFor([&] { return f.isFinished(); }) && !f.isCanceled();
    };
    ASSERT_TRUE(fill());
    const QStringList before = GeneralSettings::stringListFromCategories(CategoryStorage::categoriesList());
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains(added));

    auto frame = std::make_unique<GeneralSettings>(std::function<void()>(), window.get());
    auto* card = frame->findChild<ArchiveGeneralSettings*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(lines(*card), before);
    QFuture<void> f = add(*card, added);
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    // The first frame is destroyed completely, so what the second one shows can only come from the
    // storage and not from the list the old cards shared.
    frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next frame lists it last, on the first card and in every drop-down
    // of the default categories.
    frame = std::make_unique<GeneralSettings>(std::function<void()>(), window.get());
    frame->resize(window->size());
    frame->show();
    QCoreApplication::processEvents();
    card = frame->findChild<ArchiveGeneralSettings*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(lines(*card), before + QStringList{added});
    auto* defaults = frame->findChild<ArchiveAdvancedSettings*>();
    ASSERT_NE(defaults, nullptr);
    const QList<SettingsDropdown*> boxes = defaults->findChildren<SettingsDropdown*>();
    ASSERT_EQ(boxes.size(), 5);
    for (SettingsDropdown* b : boxes) {
        // One entry more than before in each of the five boxes, and the new one at the end: with
        // before = 4 that would be a count of 5 and the index 4.
        EXPECT_EQ(b->count(), before.size() + 1);
        EXPECT_EQ(b->itemText(b->count() - 1), added);
    }
    frame.reset();

    // It lives on the stand-in: the list loaded anew (as at the next start)
    // has it once, after the ones that were there.
    ASSERT_TRUE(fill());
    // Comparing the whole list shows the order as well as that the new name is there exactly once.
    EXPECT_EQ(GeneralSettings::stringListFromCategories(CategoryStorage::categoriesList()),
              before + QStringList{added});
}

TEST_F(ArchiveSettingsTest, AnUnknownDefaultShowsTheFirstCategoryAndIsKeptUntilChosen)
{
    Config& c = Config::instance();
    // A stored name that is not in the list, as after renaming a category elsewhere.
    c.archive_imcategory = QStringLiteral("Umbenannt");
    c.archive_tscategory = QStringLiteral("Röntgen");
    auto* card = new ArchiveAdvancedSettings(names, window.get());
    EXPECT_EQ(card->_resolveCategoryExistance(QStringLiteral("Umbenannt")), QStringLiteral("Foto"));
    EXPECT_EQ(card->shownValue(0), QStringLiteral("Foto"));
    EXPECT_EQ(card->shownValue(1), QStringLiteral("Röntgen"));
    // Showing the fallback must not write it: opening the settings alone leaves the stored name as
    // it was.
    EXPECT_EQ(c.archive_imcategory, QStringLiteral("Umbenannt"));
    QList<SettingsDropdown*> boxes = card->findChildren<SettingsDropdown*>();
    ASSERT_EQ(boxes.size(), 5);
    EXPECT_EQ(boxes[0]->currentText(), QStringLiteral("Foto"));

    // Picking the shown first entry stores it.
    card->choose(0, QStringLiteral("Foto"));
    EXPECT_EQ(c.archive_imcategory, QStringLiteral("Foto"));
    // Picking the stored one changes nothing; another one is stored at once.
    card->choose(1, QStringLiteral("Röntgen"));
    EXPECT_EQ(c.archive_tscategory, QStringLiteral("Röntgen"));
    card->choose(2, QStringLiteral("Röntgen"));
    EXPECT_EQ(c.archive_dcmcategory, QStringLiteral("Röntgen"));
    EXPECT_EQ(card->shownValue(2), QStringLiteral("Röntgen"));
    // A name outside the list is never stored.
    card->choose(3, QStringLiteral("Erfunden"));
    // The stored value is still empty, so a rejected name does not fall back to the first category
    // either.
    EXPECT_TRUE(c.archive_nwcategory.isEmpty());
}

TEST_F(ArchiveSettingsTest, WithoutCategoriesTheDropDownsAreEmptyAndDisabled)
{
    // Empties the list the card is about to share, so this has to happen before the card is built.
    names->clear();
    Config::instance().archive_vgcategory = QStringLiteral("Foto");
    auto* card = new ArchiveAdvancedSettings(names, window.get());
    const QList<SettingsDropdown*> boxes = card->findChildren<SettingsDropdown*>();
    ASSERT_EQ(boxes.size(), 5);
    for (SettingsDropdown* b : boxes) {
        EXPECT_EQ(b->count(), 0);
        EXPECT_FALSE(b->isEnabled());
    }
    // There is no first category to fall back to, so the shown value is empty while the stored
    // Foto stays untouched.
    EXPECT_EQ(card->shownValue(4), QString());
    EXPECT_EQ(Config::instance().archive_vgcategory, QStringLiteral("Foto"));

    // A category added on the first card is offered after a redraw.
    names->append(QStringLiteral("Neu"));
    card->redraw();
    // The drop-downs of the former state have to be really gone, or the search below could find
    // them, still empty and disabled. The pointers in boxes must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (SettingsDropdown* b : card->findChildren<SettingsDropdown*>()) {
        EXPECT_TRUE(b->isEnabled());
        // Holds for the box with the stored Foto too: that name is not in the list, so the only
        // entry is shown instead.
        EXPECT_EQ(b->currentText(), QStringLiteral("Neu"));
    }
}

} // namespace
