// The rules of the patient search: the debounce of the search box, the
// integer test of "ID", the filter and the reading of the server's list.
#include "frontend/pages/dashboard/search/BrowsePatientReply.h"
#include "frontend/pages/dashboard/search/PatientSearchRule.h"
#include "frontend/pages/dashboard/search/SearchDebounce.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A wait that runs only when the test says that 500 ms have passed.
class FakeTimer : public DebounceTimer {
public:
    // The timer itself is moved into SearchDebounce, so its state lives apart: the fixture holds
    // the same State and can read the wait's length and fire it from outside.
    struct State {
        std::function<void()> callback;
        int ms = 0;
    };
    explicit FakeTimer(std::shared_ptr<State> state) : _state(std::move(state)) {}
    void start(int ms, std::function<void()> callback) override
    {
        // A second start overwrites the waiting callback, so during a burst of keys only the
        // newest one is left to fire.
        _state->ms = ms;
        _state->callback = std::move(callback);
    }
    void cancel() override { _state->callback = nullptr; }
    // The stored callback doubles as the active flag. Whoever ends a wait must therefore set it to
    // null, as cancel() and the fixture's elapse() do.
    bool isActive() const override { return bool(_state->callback); }

private:
    std::shared_ptr<State> _state;
};

class Debounce : public ::testing::Test {
protected:
    // The initialiser copies `timer` into the FakeTimer, so `timer` has to be declared before
    // `debounce`: members are built in declaration order, and the reverse order would copy a
    // pointer that is not yet constructed. The first lambda reads `criterion` at each call, which
    // lets a test change the criterion during a wait.
    Debounce()
        : debounce([this] { return criterion; }, [this](const QString& t) { searched << t; },
                   std::make_unique<FakeTimer>(timer))
    {
    }
    // Plays the end of the wait. With no callback waiting it calls nothing, but the length check
    // still needs an earlier start(), because `ms` begins at 0.
    void elapse()
    {
        ASSERT_EQ(timer->ms, SearchDebounce::kWaitMs);
        // The callback is taken out and the state nulled before the call. A moved-from
        // std::function has no specified content, and clearing it afterwards would wipe out a wait
        // that the callback itself had started.
        auto cb = std::move(timer->callback);
        timer->callback = nullptr;
        if (cb)
            cb();
    }

    std::shared_ptr<FakeTimer::State> timer = std::make_shared<FakeTimer::State>();
    QString criterion = PatientSearchRule::nameCriterion();
    QStringList searched;
    SearchDebounce debounce;
};

TEST_F(Debounce, TypingAndDeletingAName)
{
    // One key press with its expected outcome. The steps build on each other, because the
    // debouncer compares each text with the one before.
    struct Step {
        const char* text;   // the input's content after the key
        bool wait;          // the 500 ms pass afterwards
        QStringList calls;  // onSearch calls caused by this step
        bool waiting;       // a search waits afterwards
    };
    // Growing text waits and shrinking text does not: "Müll" to "Mülle" starts a wait, while
    // "Müller" to "Mülle" searches within textChanged(). Reordering the rows changes what they
    // expect.
    const std::vector<Step> steps = {
        {"M", false, {}, true},
        {"Mü", true, {}, false},         // two letters send nothing, even after the wait
        {"Mül", false, {}, true},        // a third waits
        {"Mül", true, {"Mül"}, false},   // ... and is searched after 500 ms
        {"Müll", false, {}, true},
        {"Mülle", false, {}, true},      // a burst: only the last one is searched
        {"Müller", true, {"Müller"}, false},
        {"Mülle", false, {"Mülle"}, false}, // deleting searches at once
        {"Müll", false, {"Müll"}, false},
        {"Mül", false, {"Mül"}, false},
        {"Mü", false, {}, false},           // too short: the filter "Mül" stays
        {"M", false, {}, false},
        {"", false, {""}, false},           // empty clears at once
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        // Cleared for each step, so `calls` holds both what textChanged() sends at once and what
        // the wait sends afterwards, but nothing from earlier steps.
        searched.clear();
        // The literals are UTF-8, where "ü" takes two bytes. Decoding comes first so that "Mü"
        // counts as two characters and not as three bytes.
        debounce.textChanged(QString::fromUtf8(s.text));
        if (s.wait)
            elapse();
        EXPECT_EQ(searched, s.calls);
        EXPECT_EQ(debounce.isWaiting(), s.waiting);
    }
}

TEST_F(Debounce, TextIsTrimmedAndEmptyCancelsAWait)
{
    criterion = PatientSearchRule::idCriterion();
    debounce.textChanged(QStringLiteral("  42 "));
    EXPECT_EQ(debounce.lastText(), QStringLiteral("42"));
    // Two characters are enough here: the minimum length belongs to the name criterion, while the
    // ID criterion asks only for an integer.
    elapse();
    EXPECT_EQ(searched, QStringList{QStringLiteral("42")});

    searched.clear();
    debounce.textChanged(QStringLiteral("421"));
    EXPECT_TRUE(debounce.isWaiting());
    // Three blanks trim to an empty text. That drops the wait for "421" and reports the empty
    // search without waiting, so "421" is never searched.
    debounce.textChanged(QStringLiteral("   "));
    EXPECT_FALSE(debounce.isWaiting());
    // A null and an empty QString compare equal, so this holds whichever of the two is reported.
    EXPECT_EQ(searched, QStringList{QString()});
    EXPECT_EQ(debounce.lastText(), QString());
}

TEST_F(Debounce, TheCriterionIsJudgedWhenTheWaitEnds)
{
    criterion = PatientSearchRule::idCriterion();
    debounce.textChanged(QStringLiteral("Mül"));
    // "Mül" is no integer and would be refused under ID. It is searched because the criterion has
    // become the name by the time the wait ends.
    criterion = PatientSearchRule::nameCriterion();
    elapse();
    EXPECT_EQ(searched, QStringList{QStringLiteral("Mül")});

    searched.clear();
    debounce.textChanged(QStringLiteral("Mülle"));
    // The opposite switch: "Mülle" is long enough for a name, but at the end of the wait it is
    // tested as an ID and dropped without a call.
    criterion = PatientSearchRule::idCriterion();
    elapse();
    EXPECT_TRUE(searched.isEmpty());
}

TEST_F(Debounce, UnderIdAWrongTextKeepsTheFilter)
{
    criterion = PatientSearchRule::idCriterion();
    debounce.textChanged(QStringLiteral("12"));
    elapse();
    debounce.textChanged(QStringLiteral("12a"));
    elapse();
    // `searched` is not cleared between the two waits, so a list holding just "12" shows that
    // "12a" sent neither itself nor an empty text that would reset the filter.
    EXPECT_EQ(searched, QStringList{QStringLiteral("12")});
}

TEST(PatientSearchRuleTest, IntegerForms)
{
    // The test looks at the form and not at the value: a sign or a 0x prefix needs at least one
    // digit after it, and the 25-digit number passes although it is far beyond 64 bits.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("42"), true},
        {QStringLiteral(" 42 "), false}, // the box trims before it asks
        {QStringLiteral("+42"), true},
        {QStringLiteral("-1"), true},
        {QStringLiteral("0x1A"), true},
        {QStringLiteral("0xff"), true},
        {QStringLiteral("12a"), false},
        {QStringLiteral("0x"), false},
        {QStringLiteral("0xG1"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("+"), false},
        {QStringLiteral("-"), false},
        {QStringLiteral("1 2"), false},
        {QStringLiteral("１２"), false}, // full-width digits are no decimal digits
        {QStringLiteral("1234567890123456789012345"), true},
    };
    for (const auto& [text, integer] : cases) {
        EXPECT_EQ(PatientSearchRule::isIntegerText(text), integer) << text.toStdString();
        // Under ID, searches() has to agree with isIntegerText() for each form, since no other
        // condition is added.
        EXPECT_EQ(PatientSearchRule::searches(PatientSearchRule::idCriterion(), text), integer) << text.toStdString();
    }
}

TEST(PatientSearchRuleTest, NameNeedsMoreThanTwoCharacters)
{
    EXPECT_FALSE(PatientSearchRule::searches(PatientSearchRule::nameCriterion(), QStringLiteral("Mü")));
    EXPECT_TRUE(PatientSearchRule::searches(PatientSearchRule::nameCriterion(), QStringLiteral("Mül")));
    // Digits are ordinary characters under the name criterion; only the length counts.
    EXPECT_TRUE(PatientSearchRule::searches(PatientSearchRule::nameCriterion(), QStringLiteral("123")));
    // An unknown criterion starts no search however long the text is, whereas the filter keeps all
    // entries under an unknown criterion.
    EXPECT_FALSE(PatientSearchRule::searches(QStringLiteral("Geburtstag"), QStringLiteral("Müller")));
}

// Builds an entry that reads without complaint by default. Tests for bad input start from it and
// change one field, so that a failure has a single cause.
QJsonObject entry(const QString& id, const QString& first, const QString& last,
                  const QString& birthday = QStringLiteral("1980-05-03"), const QString& gender = QStringLiteral("MALE"))
{
    // The id is a JSON string, and the gender sits in an object of its own, matching the `gender {
    // gender }` selection of the query.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("firstname"), first},
                       {QStringLiteral("lastname"), last},
                       {QStringLiteral("birthday"), birthday},
                       {QStringLiteral("gender"), QJsonObject{{QStringLiteral("gender"), gender}}}};
}

GraphQLResult reply(const QJsonArray& list)
{
    return GraphQLResult::success(QJsonObject{{QStringLiteral("browsePatient"), list}});
}

// A missing list and an empty one both come out as an empty list here. Tests that must tell them
// apart look at `patients` itself.
QList<qint64> ids(const std::optional<QList<Patient>>& patients)
{
    QList<qint64> out;
    for (const Patient& p : patients.value_or(QList<Patient>()))
        out << p.id;
    return out;
}

TEST(PatientFilter, KeepsByCriterionInServerOrder)
{
    // The third entry carries "Müllerin" as its first name, so a hit on 3 shows that first names
    // are searched as well as last names.
    const QJsonArray list = {entry(QStringLiteral("42"), QStringLiteral("Hans"), QStringLiteral("Müller")),
                             entry(QStringLiteral("7"), QStringLiteral("Sophie"), QStringLiteral("Bäcker")),
                             entry(QStringLiteral("3"), QStringLiteral("Müllerin"), QStringLiteral("Groß"))};
    struct Case {
        QString criterion;
        QString text;
        QList<qint64> kept;
    };
    // IDs are compared as text: "042" and "+42" are valid integers to type, yet neither equals
    // "42". Names match on a part and ignore case, but "Hans Müller" finds nothing because no
    // single field contains both words.
    const std::vector<Case> cases = {
        {QStringLiteral("ID"), QStringLiteral("42"), {42}},
        {QStringLiteral("ID"), QStringLiteral("042"), {}},
        {QStringLiteral("ID"), QStringLiteral("+42"), {}},
        {QStringLiteral("Name"), QStringLiteral("mül"), {42, 3}},
        {QStringLiteral("Name"), QStringLiteral("MÜLLER"), {42, 3}},
        {QStringLiteral("Name"), QStringLiteral("Müller, Hans"), {}},
        {QStringLiteral("Name"), QStringLiteral("Hans Müller"), {}},
        {QStringLiteral("Name"), QStringLiteral("äck"), {7}},
        {QStringLiteral("Name"), QString(), {42, 7, 3}},
        {QStringLiteral("other"), QStringLiteral("xyz"), {42, 7, 3}},
    };
    for (const Case& c : cases) {
        const BrowsePatientReply::Outcome out = BrowsePatientReply::read(reply(list), c.criterion, c.text);
        // The count is that of the server's list before filtering, so it stays 3 even when the
        // filter keeps nobody.
        EXPECT_EQ(out.count, 3);
        EXPECT_EQ(ids(out.patients), c.kept) << c.criterion.toStdString() << " " << c.text.toStdString();
    }
}

TEST(PatientFilter, AMissingNameCountsAsEmpty)
{
    QJsonObject noFirst = entry(QStringLiteral("5"), QString(), QStringLiteral("Krüger"));
    // The key is removed, not emptied. keeps() is called directly because read() refuses a whole
    // reply in which a first name is missing.
    noFirst.remove(QStringLiteral("firstname"));
    EXPECT_FALSE(PatientSearchRule::keeps(noFirst, QStringLiteral("Name"), QStringLiteral("hans")));
    EXPECT_TRUE(PatientSearchRule::keeps(noFirst, QStringLiteral("Name"), QStringLiteral("krü")));
    QJsonObject noId = noFirst;
    noId.remove(QStringLiteral("id"));
    EXPECT_FALSE(PatientSearchRule::keeps(noId, QStringLiteral("ID"), QStringLiteral("5")));
}

TEST(BrowsePatientReplyTest, ReadsEntriesIntoPatients)
{
    const QJsonArray list = {entry(QStringLiteral("1001"), QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                   QStringLiteral("1961-04-12"), QStringLiteral("MALE")),
                             entry(QStringLiteral("1012"), QString(), QStringLiteral("Anonym"), QString(),
                                   QStringLiteral("divers"))};
    // An empty text filters nothing under ID, so both entries reach the conversion.
    const BrowsePatientReply::Outcome out = BrowsePatientReply::read(reply(list), QStringLiteral("ID"), QString());
    ASSERT_TRUE(out.patients);
    ASSERT_EQ(out.patients->size(), 2);
    EXPECT_EQ(out.patients->at(0), Patient(1001, QStringLiteral("Jürgen"), QStringLiteral("Müller"),
                                           QStringLiteral("1961-04-12"), QStringLiteral("MALE")));
    EXPECT_EQ(out.patients->at(1).gender, QStringLiteral("divers"));
    EXPECT_FALSE(out.patients->at(1).gdtName);
    EXPECT_FALSE(out.error);
}

TEST(BrowsePatientReplyTest, ANullBirthdayIsReadAsEmpty)
{
    QJsonObject e = entry(QStringLiteral("9"), QStringLiteral("Eva"), QStringLiteral("Löwe"));
    // insert() replaces the value and leaves the key in place. A birthday may be null but not
    // absent, while a null first name is refused.
    e.insert(QStringLiteral("birthday"), QJsonValue::Null);
    const BrowsePatientReply::Outcome out =
        BrowsePatientReply::read(reply({entry(QStringLiteral("8"), QStringLiteral("A"), QStringLiteral("B")), e}),
                                 QStringLiteral("ID"), QString());
    ASSERT_TRUE(out.patients);
    EXPECT_EQ(ids(out.patients), (QList<qint64>{8, 9}));
    EXPECT_EQ(out.patients->at(1).birthday, QString());
}

// Each bad entry follows a good one, so a missing patient list shows that the good entry is not
// delivered alone.
TEST(BrowsePatientReplyTest, AReplyThatDoesNotFitFailsWhole)
{
    const QJsonObject good = entry(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("B"));
    // Both helpers change a copy of `good`, which keeps the cases independent of each other.
    auto without = [&](const QString& field) {
        QJsonObject e = good;
        e.remove(field);
        return e;
    };
    auto with = [&](const QString& field, const QJsonValue& v) {
        QJsonObject e = good;
        e.insert(field, v);
        return e;
    };
    // An id must be a JSON string of decimal digits that fits qint64, whose largest value is
    // 9223372036854775807. "0x1A" is therefore refused here although the search box accepts it as
    // an integer.
    const std::vector<std::pair<const char*, QJsonObject>> bad = {
        {"no firstname", without(QStringLiteral("firstname"))},
        {"no lastname", without(QStringLiteral("lastname"))},
        {"no birthday", without(QStringLiteral("birthday"))},
        {"null firstname", with(QStringLiteral("firstname"), QJsonValue::Null)},
        {"id abc", with(QStringLiteral("id"), QStringLiteral("abc"))},
        {"id 0x1A", with(QStringLiteral("id"), QStringLiteral("0x1A"))},
        {"id empty", with(QStringLiteral("id"), QString())},
        {"id number", with(QStringLiteral("id"), 5)},
        {"id too long", with(QStringLiteral("id"), QStringLiteral("99999999999999999999"))},
        {"no gender", without(QStringLiteral("gender"))},
        {"gender text", with(QStringLiteral("gender"), QStringLiteral("MALE"))},
        {"gender null inside", with(QStringLiteral("gender"), QJsonObject{{QStringLiteral("gender"), QJsonValue::Null}})},
    };
    for (const auto& [what, e] : bad) {
        const BrowsePatientReply::Outcome out = BrowsePatientReply::read(reply({good, e}), QStringLiteral("ID"), QString());
        EXPECT_FALSE(out.patients) << what;
        // The count survives the refusal: both elements are counted although no patient is
        // delivered.
        EXPECT_EQ(out.count, 2) << what;
        // `error` is reserved for a failed request. An unfit reply leaves it empty, so a caller
        // recognises that case by the missing patients.
        EXPECT_FALSE(out.error) << what;
    }
    // Here the fault lies in the frame around the entries: no data, no list under the key, or an
    // element that is no object.
    const std::vector<std::pair<const char*, GraphQLResult>> unfit = {
        {"no data", GraphQLResult()},
        {"not a list", GraphQLResult::success(QJsonObject{{QStringLiteral("browsePatient"), QStringLiteral("x")}})},
        {"no browsePatient", GraphQLResult::success(QJsonObject{})},
        {"element not an object", reply({good, 5})},
    };
    for (const auto& [what, r] : unfit) {
        const BrowsePatientReply::Outcome out = BrowsePatientReply::read(r, QStringLiteral("ID"), QString());
        EXPECT_FALSE(out.patients) << what;
        EXPECT_FALSE(out.error) << what;
    }
}

TEST(BrowsePatientReplyTest, AnErrorGivesItsTextAndNoCount)
{
    const BrowsePatientReply::Outcome out = BrowsePatientReply::read(
        GraphQLResult::failure(GraphQLError(GraphQLError::Kind::GraphQL, QStringLiteral("kaputt"))),
        QStringLiteral("ID"), QString());
    EXPECT_EQ(out.error, QStringLiteral("kaputt"));
    // The count is unset and not 0, which keeps a failed request distinct from a server that has
    // no patients.
    EXPECT_FALSE(out.count);
    EXPECT_FALSE(out.patients);
}

TEST(BrowsePatientReplyTest, TheOperationAsksEveryFieldWithoutVariables)
{
    const GraphQLOperation op = BrowsePatientReply::operation();
    EXPECT_EQ(op.name, QStringLiteral("browseAllPatient"));
    // The query takes no search text, because read() applies the criterion to the full list
    // afterwards.
    EXPECT_TRUE(op.variables.isEmpty());
    for (const char* field : {"browsePatient", "id", "firstname", "lastname", "birthday", "gender { gender }"})
        EXPECT_TRUE(op.text.contains(QLatin1String(field))) << field;
}

} // namespace
