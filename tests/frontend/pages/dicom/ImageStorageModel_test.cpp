// The received DICOM files of one opening: the sound rule on a stepped clock,
// the sort order, the server deletes and the reset.
#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "helpers/Config.h"

#include "DicomIntakeFixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the base's model on a clock the test sets by hand, so the gaps between sounds are exact and
// no test has to wait for real seconds.
class ImageStorageModelTest : public DicomIntakeTest {
protected:
    void SetUp() override
    {
        DicomIntakeTest::SetUp();
        if (HasFatalFailure())
            return;
        // The lambda reads clockNow whenever the model asks for the time, so assigning to the
        // field is enough to move the clock.
        ImageStorageModel::setClock([this] { return clockNow; });
    }
    // Adds one file and waits until its conversion is over, so the item is in the list afterwards.
    // An assert that fails in here leaves this helper alone, not the calling test.
    void added(const QString& path)
    {
        QFuture<void> f = model->addFile(path);
        ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    }
    QDateTime clockNow = QDateTime(QDate(2025, 3, 3), QTime(9, 0, 0));
};

// One file a second for ten seconds: sounds at 0, 5 and 10 s.
TEST_F(ImageStorageModelTest, SoundsAtZeroFiveAndTenSeconds)
{
    QList<int> soundedAt;
    const QDateTime start = clockNow;
    // A sound needs a gap of at least five seconds to the last one. After the sound at 0 the calls
    // at 1 to 4 are silent, 5 sounds again and becomes the new start, and so 10 is next.
    for (int second = 0; second <= 10; ++second) {
        clockNow = start.addSecs(second);
        const int before = int(audio->played.size());
        model->playDICOMFeedbackSound();
        if (audio->played.size() > before)
            soundedAt << second;
    }
    EXPECT_EQ(soundedAt, (QList<int>{0, 5, 10}));
}

// A new model would sound on its first call, so the silence here comes from the two switches and
// not from the five seconds.
TEST_F(ImageStorageModelTest, NoSoundWhenSoundsAreOffOrTheFeedbackKeyIsFalse)
{
    Config::instance().using_sounds = false;
    model->playDICOMFeedbackSound();
    EXPECT_TRUE(audio->played.isEmpty());
    // Sounds are on again, so the second model can be silent just because of its own key.
    Config::instance().using_sounds = true;
    BoxStore::application()->put(QStringLiteral("_usingDicomFeedback"), false);
    // Built after the key was changed, since the key is read in the constructor. The sound
    // setting, in contrast, takes effect on a model that already exists.
    ImageStorageModel quiet;
    EXPECT_FALSE(quiet.usingDicomFeedback());
    quiet.playDICOMFeedbackSound();
    EXPECT_TRUE(audio->played.isEmpty());
    EXPECT_TRUE(model->usingDicomFeedback()); // read once, at creation
}

// Checks the descending order together with the item's fields: the time stamp is kept as text in
// milliseconds, and the category is found by the configured name even though it is second in the
// list.
TEST_F(ImageStorageModelTest, SortsByTimeStampDescendingForAnyOtherSortingText)
{
    CategoryStorage::instance().setCategories({Category(GraphQLNumber(1), QStringLiteral("Röntgen")),
                                              Category(GraphQLNumber(2), QStringLiteral("DICOM"))});
    Config::instance().archive_dcmcategory = QStringLiteral("DICOM");
    BoxStore::application()->put(QStringLiteral("image_sorting"), QStringLiteral("Absteigend sortieren"));
    const QString old = put(work.filePath(QStringLiteral("in")), QStringLiteral("old.dcm"), "old", 1000000);
    const QString young = put(work.filePath(QStringLiteral("in")), QStringLiteral("young.dcm"), "young", 2000000);
    added(old);
    added(young);
    ASSERT_EQ(model->receivedItems().size(), 2);
    EXPECT_EQ(model->receivedItems()[0]->name(), QStringLiteral("young"));
    EXPECT_EQ(model->receivedItems()[0]->value(QStringLiteral("timestamp")).toString(), QStringLiteral("2000000"));
    EXPECT_EQ(model->receivedItems()[0]->category()->name, QStringLiteral("DICOM"));
    // The category list is shared by the whole process and has to be emptied for the tests that
    // follow.
    CategoryStorage::instance().setCategories({});
}

// While the setting stays the same, a new item is put in at its place by time. When the setting
// has changed, the next added file brings the whole list into the new order.
TEST_F(ImageStorageModelTest, EachItemJoinsInTimeOrderAndAChangedSettingSortsAllAnew)
{
    const QString in = work.filePath(QStringLiteral("in"));
    auto names = [this] {
        QStringList out;
        for (const auto& item : model->receivedItems())
            out << item->name();
        return out;
    };
    // Arrival order, time: equal times stay in the order they came.
    const QList<std::pair<const char*, qint64>> files{
        {"drei", 3000000}, {"eins", 1000000}, {"zwei", 2000000}, {"zweiB", 2000000}, {"vier", 4000000}};
    // Entry i is the whole list after file i. "eins" comes second but goes to the front, and
    // "zweiB" goes behind "zwei", which has the same time and came earlier.
    QStringList expected[] = {{"drei"},
                              {"eins", "drei"},
                              {"eins", "zwei", "drei"},
                              {"eins", "zwei", "zweiB", "drei"},
                              {"eins", "zwei", "zweiB", "drei", "vier"}};
    for (int i = 0; i < files.size(); ++i) {
        added(put(in, QString::fromLatin1(files[i].first) + QStringLiteral(".dcm"), files[i].first, files[i].second));
        EXPECT_EQ(names(), expected[i]) << i;
    }
    BoxStore::application()->put(QStringLiteral("image_sorting"), QStringLiteral("Absteigend sortieren"));
    added(put(in, QStringLiteral("null.dcm"), "null", 500000));
    // The order is sorted anew, not just turned round: "zwei" still stands before "zweiB", as
    // equal times keep their order of arrival. The new file has the lowest time and goes last.
    EXPECT_EQ(names(), (QStringList{"vier", "drei", "zwei", "zweiB", "eins", "null"}));
}

// The path is never written, so neither a file time nor contents can be read. The conversion still
// finishes and gives an item with time 0 and some bytes to show.
TEST_F(ImageStorageModelTest, AFileGoneBeforeItsItemWasBuiltHasTimeZeroAndThePlaceholder)
{
    const QString path = work.filePath(QStringLiteral("in/gone.dcm"));
    added(path);
    ASSERT_EQ(model->receivedItems().size(), 1);
    EXPECT_EQ(model->receivedItems()[0]->value(QStringLiteral("timestamp")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(model->receivedItems()[0]->bytes().isEmpty());
}

// The server goes first and the model follows, so an item leaves the list only when its file has
// really been deleted.
TEST_F(ImageStorageModelTest, RemovesOnTheServerAndThenFromTheModel)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    // The older time stamp puts this file at index 0, which the renaming below relies on.
    added(put(folder, QStringLiteral("1.2.840.10008.dcm"), "one", qint64(1700000000000)));
    added(put(folder, QStringLiteral("zwei.dcm"), "two", qint64(1700000000000) + 1000));
    ASSERT_EQ(model->receivedCount(), 2);
    model->receivedItems()[0]->insert(QStringLiteral("name"), QStringLiteral("Kontrolle"));

    // By the edited name; the server deletes by the original one.
    QFuture<bool> removed = model->removeDicomFile(opg, 1001, QStringLiteral("Kontrolle"));
    ASSERT_TRUE(waitFor([&] { return removed.isFinished(); }));
    // Puts the collected log into the failure output, as the bare false would not tell why the
    // delete did not work.
    EXPECT_TRUE(removed.result()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1.2.840.10008.dcm")));
    EXPECT_EQ(model->receivedCount(), 1);
    ASSERT_EQ(model->receivedItems().size(), 1);
    EXPECT_EQ(lines(QStringLiteral("INFO: Removed Kontrolle from patient #1001")).size(), 1);

    // A name no item has: nothing sent.
    server->clearRequests();
    QFuture<bool> none = model->removeDicomFile(opg, 1001, QStringLiteral("fehlt"));
    // No wait here: with no matching item the future is finished as soon as the call comes back.
    EXPECT_TRUE(none.isFinished());
    EXPECT_TRUE(server->requests().isEmpty());

    // A failed delete keeps the item.
    server->control({{QStringLiteral("errors"), QJsonObject{{QStringLiteral("deleteDicomImage"), QStringLiteral("nein")}}}});
    QFuture<bool> failed = model->removeDicomFile(opg, 1001, QStringLiteral("zwei"));
    ASSERT_TRUE(waitFor([&] { return failed.isFinished(); }));
    EXPECT_FALSE(failed.result());
    EXPECT_EQ(model->receivedItems().size(), 1);
    EXPECT_EQ(lines(QStringLiteral("ERROR: Failed to delete the dicom image!")).size(), 1);

    // The folder delete leaves the lists as they are.
    server->control({{QStringLiteral("errors"), QJsonObject{}}});
    // zwei.dcm is still in the folder because its delete was refused, and it goes along with the
    // folder while its item stays in the model.
    QFuture<bool> folderGone = model->removeDicomFolder(opg, 1001);
    ASSERT_TRUE(waitFor([&] { return folderGone.isFinished(); }));
    EXPECT_TRUE(folderGone.result());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(model->receivedItems().size(), 1);
    EXPECT_EQ(lines(QStringLiteral("INFO: removed the dicom folder")).size(), 1);
}

// A conversion that ends after reset() must not bring its item back into the emptied list, where
// it would belong to an earlier opening.
TEST_F(ImageStorageModelTest, ResetEmptiesAndDropsConversionsStillRunning)
{
    int notified = 0;
    QObject::connect(model, &ImageStorageModel::changed, [&] { ++notified; });
    const QString a = put(work.filePath(QStringLiteral("in")), QStringLiteral("a.dcm"), "a");
    // Not waited for on purpose: the path is counted and cached within the call, while the item is
    // still being made.
    QFuture<void> f = model->addFile(a);
    EXPECT_EQ(model->receivedCount(), 1);
    EXPECT_TRUE(model->hasCached(a));
    model->reset();
    EXPECT_EQ(model->receivedCount(), 0);
    EXPECT_FALSE(model->hasCached(a));
    // The dropped conversion still finishes its future, so code waiting for it does not hang. Only
    // after this point does the empty list prove anything.
    ASSERT_TRUE(waitFor([&] { return f.isFinished(); }));
    EXPECT_TRUE(model->receivedItems().isEmpty());
    EXPECT_GE(notified, 1);
}

} // namespace
