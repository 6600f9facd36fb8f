// The downscaling rules: the target height always stays below the threshold.
#include "frontend/pages/settings/DownscaleRule.h"

#include <gtest/gtest.h>

namespace {

struct FromCase {
    const char* name;
    DownscaleRule::Heights before;
    QString choice;
    DownscaleRule::Heights after;
    QStringList offered; // entries of "Downscaling zu" afterwards
};

class DownscaleFrom : public ::testing::TestWithParam<FromCase> {};

TEST_P(DownscaleFrom, KeepsTheTargetBelowTheThreshold)
{
    const FromCase& c = GetParam();
    const DownscaleRule::Heights after = DownscaleRule::chooseFrom(c.before, c.choice);
    EXPECT_EQ(after.fromHeight, c.after.fromHeight);
    EXPECT_EQ(after.toHeight, c.after.toHeight);
    EXPECT_EQ(DownscaleRule::toEntries(after.fromHeight), c.offered);
}

const QStringList all = {QStringLiteral("720p"), QStringLiteral("1080p"), QStringLiteral("1440p")};

INSTANTIATE_TEST_SUITE_P(
    Cases, DownscaleFrom,
    ::testing::Values(
        // 1080p: target 720, shown as fixed text (no entries).
        FromCase{"to_1080", {2160, 1080}, QStringLiteral("1080p"), {1080, 720}, {}},
        // 1440p with target 1440: the target drops to 1080.
        FromCase{"to_1440_from_target_1440", {2160, 1440}, QStringLiteral("1440p"), {1440, 1080},
                 {QStringLiteral("720p"), QStringLiteral("1080p")}},
        // 1440p with a lower target keeps it.
        FromCase{"to_1440_keeps_720", {2160, 720}, QStringLiteral("1440p"), {1440, 720},
                 {QStringLiteral("720p"), QStringLiteral("1080p")}},
        // 2160p from 1080/720 keeps 720 and offers all three.
        FromCase{"to_2160", {1080, 720}, QStringLiteral("2160p"), {2160, 720}, all},
        // The shown value chosen again is applied like any other.
        FromCase{"same_again", {1080, 1080}, QStringLiteral("1080p"), {1080, 720}, {}},
        FromCase{"no_height", {2160, 1080}, QStringLiteral("viel"), {2160, 1080}, all}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownscaleTo, AThresholdOf1080ShowsTheFixedTextWhateverTheTargetHolds)
{
    EXPECT_EQ(DownscaleRule::fixedToText(1080), std::optional<QString>(QStringLiteral("720p")));
    EXPECT_FALSE(DownscaleRule::fixedToText(1440).has_value());
    EXPECT_FALSE(DownscaleRule::fixedToText(1234).has_value());
    EXPECT_EQ(DownscaleRule::toEntries(1234), all);
    const DownscaleRule::Heights h = DownscaleRule::chooseTo({2160, 1080}, QStringLiteral("1440p"));
    EXPECT_EQ(h.fromHeight, 2160);
    EXPECT_EQ(h.toHeight, 1440);
    EXPECT_EQ(DownscaleRule::text(1080), QStringLiteral("1080p"));
}

} // namespace
