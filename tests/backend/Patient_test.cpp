/*
 * Pins down the patient record as a plain value: its defaults, what a rename leaves alone, and a
 * round trip through QVariant that must compare equal.
 */
#include "backend/Patient.h"

#include <QVariant>

#include <gtest/gtest.h>

TEST(Patient, DefaultsToNoGenderAndNoGdtName)
{
    const Patient p;
    EXPECT_EQ(p.id, 0);
    EXPECT_EQ(p.gender, QStringLiteral("---"));
    EXPECT_FALSE(p.gdtName.has_value());
    // The four-argument constructor must end in the same "---" as the default one.
    const Patient q(12, QStringLiteral("Max"), QStringLiteral("Mustermann"), QStringLiteral("1970-01-01"));
    EXPECT_EQ(q.gender, QStringLiteral("---"));
}

TEST(Patient, ChangeNameReplacesBothNamesAndKeepsGdtName)
{
    Patient p(12, QStringLiteral("Max"), QStringLiteral("Mustermann"), QStringLiteral("1970-01-01"),
              QStringLiteral("MALE"), QStringLiteral("Maks---Musterman"));
    p.changeName(QStringLiteral("Moritz"), QStringLiteral("Meier"));
    EXPECT_EQ(p.firstname, QStringLiteral("Moritz"));
    EXPECT_EQ(p.lastname, QStringLiteral("Meier"));
    // The stored name differs from both the old and the new one, so a rename that rebuilt it from
    // either would fail here.
    EXPECT_EQ(p.gdtName, std::optional<QString>(QStringLiteral("Maks---Musterman")));
    EXPECT_EQ(p.id, 12);
    EXPECT_EQ(p.gender, QStringLiteral("MALE"));
    EXPECT_EQ(p.birthday, QStringLiteral("1970-01-01"));
}

TEST(Patient, TravelsInAQVariant)
{
    const Patient p(7, QStringLiteral("Anna"), QStringLiteral("Müller"), QStringLiteral("1980-02-29"),
                    QStringLiteral("FEMALE"), std::nullopt);
    const QVariant v = QVariant::fromValue(p);
    EXPECT_EQ(v.metaType(), QMetaType::fromType<Patient>());
    ASSERT_TRUE(v.canConvert<Patient>());
    EXPECT_EQ(v.value<Patient>(), p);
    Patient other = p;
    // Gender alone differs now, so an equality that skipped this field would be caught.
    other.gender = QStringLiteral("OTHER");
    EXPECT_FALSE(other == p);
}
