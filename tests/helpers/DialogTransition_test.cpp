/*
 * Checks the arithmetic behind the dialog transitions without making a widget. A progress from 0
 * to 1 is shaped by a cubic curve or by a clamped interval, and frame() turns it into opacity,
 * scale, offset and height factor for a given type. The shaping functions are checked first with
 * numbers worked by hand, then a table of cases runs through frame(), and the last tests cover tap
 * testing, turn counts, clamping and the type names. An error in the curve also shows up in the
 * table, so look at the curve test first.
 */
#include "helpers/DialogTransition.h"
#include "helpers/DialogTransitionType.h"

#include <gtest/gtest.h>

namespace {
using T = DialogTransitionType;

TEST(DialogTransition, EaseInOutCubicKeyPoints)
{
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(0.0), 0.0);
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(0.5), 0.5);
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(1.0), 1.0);
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(0.25), 4 * 0.25 * 0.25 * 0.25);
    // The upper half mirrors the lower one: 1 - 4 * 0.25 * 0.25 * 0.25 = 1 - 0.0625 = 0.9375.
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(0.75), 0.9375);
    // Symmetric about the middle.
    for (double t : {0.1, 0.2, 0.3, 0.4})
        EXPECT_NEAR(DialogTransition::easeInOutCubic(t) + DialogTransition::easeInOutCubic(1 - t), 1.0, 1e-12);
    // Out of range is clamped.
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(-1.0), 0.0);
    // Without the clamp a progress past the end would carry the dialog beyond its final state.
    EXPECT_DOUBLE_EQ(DialogTransition::easeInOutCubic(2.0), 1.0);
}

TEST(DialogTransition, EarlyReachesOneAtHalfTheDuration)
{
    EXPECT_DOUBLE_EQ(DialogTransition::early(0.0), 0.0);
    EXPECT_DOUBLE_EQ(DialogTransition::early(0.25), 0.5);
    EXPECT_DOUBLE_EQ(DialogTransition::early(0.5), 1.0);
    EXPECT_DOUBLE_EQ(DialogTransition::early(0.8), 1.0);
    // The share of the interval already passed: (0.75 - 0.5) / (1.0 - 0.5) = 0.5. Before the start
    // it stays at 0, where the bare formula would give -0.6 for 0.2.
    EXPECT_DOUBLE_EQ(DialogTransition::interval(0.75, 0.5, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(DialogTransition::interval(0.2, 0.5, 1.0), 0.0);
}

// One row of the table: a type and a progress, then the expected frame. The fields are filled by
// position, so their order must match the rows below.
struct FrameCase {
    T type;
    double t;
    double opacity;
    double scale;
    // Fractions and not pixels: 1 or -1 is the full distance at the start of a slide, 0 the final
    // place.
    double dx, dy;
    double heightFactor;
};

// Adds nothing to the fixture; it is there so that TEST_P can hand out one row at a time.
class DialogTransitionFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DialogTransitionFrames, FrameAtProgress)
{
    const FrameCase c = GetParam();
    const DialogTransitionFrame f = DialogTransition::frame(c.type, c.t);
    // Names the row in a failure message, since the test framework would print a plain struct only
    // as bytes. The row with the unknown type passes here too, so the name function must accept
    // such a value.
    SCOPED_TRACE(dialogTransitionTypeName(c.type).toStdString() + " t=" + std::to_string(c.t));
    EXPECT_NEAR(f.opacity, c.opacity, 1e-9);
    EXPECT_NEAR(f.scale, c.scale, 1e-9);
    EXPECT_NEAR(f.offset.x(), c.dx, 1e-9);
    EXPECT_NEAR(f.offset.y(), c.dy, 1e-9);
    EXPECT_NEAR(f.heightFactor, c.heightFactor, 1e-9);
}

const double c25 = 4 * 0.25 * 0.25 * 0.25; // curved 0.25 = 0.0625

// The curve leaves 0.5 at 0.5, so only the rows at 0.25 tell a curved value from a linear one.
// There a fading slide has opacity 0.25, but fadeScale and sizeFade have 0.0625, and a slide is
// still 1 - 0.0625 = 0.9375 away from its place.
INSTANTIATE_TEST_SUITE_P(
    AllMembers, DialogTransitionFrames,
    ::testing::Values(
        // fade: opacity t, linear
        FrameCase{T::fade, 0.25, 0.25, 1, 0, 0, 1}, FrameCase{T::fade, 1.0, 1, 1, 0, 0, 1},
        // slides: offset from the edge along curved t
        FrameCase{T::slideFromRight, 0.0, 1, 1, 1, 0, 1}, FrameCase{T::slideFromRight, 0.5, 1, 1, 0.5, 0, 1},
        FrameCase{T::slideFromRight, 0.25, 1, 1, 1 - c25, 0, 1},
        FrameCase{T::slideFromLeft, 0.0, 1, 1, -1, 0, 1}, FrameCase{T::slideFromTop, 0.0, 1, 1, 0, -1, 1},
        FrameCase{T::slideFromBottom, 0.5, 1, 1, 0, 0.5, 1}, FrameCase{T::slideFromBottom, 1.0, 1, 1, 0, 0, 1},
        // fading slides: the same slide, opacity t not curved
        FrameCase{T::slideFromRightFade, 0.25, 0.25, 1, 1 - c25, 0, 1},
        FrameCase{T::slideFromLeftFade, 0.5, 0.5, 1, -0.5, 0, 1},
        FrameCase{T::slideFromTopFade, 0.25, 0.25, 1, 0, -(1 - c25), 1},
        FrameCase{T::slideFromBottomFade, 0.0, 0, 1, 0, 1, 1},
        // scale by early t
        FrameCase{T::scale, 0.25, 1, 0.5, 0, 0, 1}, FrameCase{T::scale, 0.5, 1, 1, 0, 0, 1},
        // fadeScale: full size at half the duration, opacity still rising
        FrameCase{T::fadeScale, 0.5, 0.5, 1, 0, 0, 1}, FrameCase{T::fadeScale, 0.25, c25, 0.5, 0, 0, 1},
        FrameCase{T::fadeScale, 1.0, 1, 1, 0, 0, 1},
        // size: height from the middle line, curved; sizeFade also fades
        FrameCase{T::size, 0.5, 1, 1, 0, 0, 0.5}, FrameCase{T::size, 0.25, 1, 1, 0, 0, c25},
        FrameCase{T::size, 0.0, 1, 1, 0, 0, 0}, FrameCase{T::sizeFade, 0.5, 0.5, 1, 0, 0, 0.5},
        FrameCase{T::sizeFade, 0.25, c25, 1, 0, 0, c25},
        // rotating members: no visible turn; fadeRotate fades, scaleRotate scales
        FrameCase{T::rotate, 0.5, 1, 1, 0, 0, 1}, FrameCase{T::fadeRotate, 0.5, 0.5, 1, 0, 0, 1},
        FrameCase{T::scaleRotate, 0.25, 1, 0.5, 0, 0, 1},
        // none: nothing at any point
        FrameCase{T::none, 0.0, 1, 1, 0, 0, 1}, FrameCase{T::none, 0.5, 1, 1, 0, 0, 1},
        // an unknown value fades
        FrameCase{static_cast<T>(99), 0.3, 0.3, 1, 0, 0, 1}));

TEST(DialogTransition, SlidesWithoutFadeTestTapsAtTheFinalPlace)
{
    // At 0.3 the dialog is still drawn away from its place, so the flag makes a difference: a
    // plain slide already takes taps where it will end, the others where they are drawn.
    for (T type : {T::slideFromRight, T::slideFromLeft, T::slideFromTop, T::slideFromBottom})
        EXPECT_FALSE(DialogTransition::frame(type, 0.3).hitTestMoving);
    for (T type : {T::slideFromRightFade, T::slideFromLeftFade, T::slideFromTopFade, T::slideFromBottomFade,
                   T::fade, T::size})
        EXPECT_TRUE(DialogTransition::frame(type, 0.3).hitTestMoving);
}

TEST(DialogTransition, RotationTurnCountRunsFromOneToTwoButShowsNoTurn)
{
    // The turn count is 1 + t, yet the angle made from it stays 0 even for fractions such as 1.3,
    // so a rotating type does not visibly turn.
    EXPECT_DOUBLE_EQ(DialogTransition::frame(T::rotate, 0.0).turns, 1.0);
    EXPECT_DOUBLE_EQ(DialogTransition::frame(T::rotate, 0.5).turns, 1.5);
    EXPECT_DOUBLE_EQ(DialogTransition::frame(T::rotate, 1.0).turns, 2.0);
    for (double turns : {1.0, 1.3, 1.99, 2.0})
        EXPECT_DOUBLE_EQ(DialogTransition::rotationDegrees(turns), 0.0);
}

TEST(DialogTransition, ProgressOutsideRangeIsClamped)
{
    // Unclamped, the curve would give 4 * (-0.5)^3 = -0.5 here, a negative height.
    EXPECT_DOUBLE_EQ(DialogTransition::frame(T::size, -0.5).heightFactor, 0.0);
    EXPECT_DOUBLE_EQ(DialogTransition::frame(T::size, 1.5).heightFactor, 1.0);
}

TEST(DialogTransitionType, TextForm)
{
    EXPECT_EQ(dialogTransitionTypeName(T::size), QStringLiteral("DialogTransitionType.size"));
    EXPECT_EQ(dialogTransitionTypeName(T::sizeFade), QStringLiteral("DialogTransitionType.sizeFade"));
    EXPECT_EQ(dialogTransitionTypeName(T::slideFromBottomFade),
              QStringLiteral("DialogTransitionType.slideFromBottomFade"));
    EXPECT_EQ(dialogTransitionTypeName(T::none), QStringLiteral("DialogTransitionType.none"));
}
} // namespace
