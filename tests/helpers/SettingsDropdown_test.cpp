// The drop-down of a settings row inside a scrolling page: the mouse wheel
// over it scrolls the page and never chooses another entry.
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/SettingsDropdown.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// True when the widget left the wheel step to its parents. (An event sent
// from here is not spontaneous, so Qt does not pass it on by itself.)
bool wheelPassedOn(QWidget* target, int angle)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    return !event.isAccepted();
}

TEST(SettingsDropdown, TheWheelScrollsThePageAndKeepsTheChosenEntry)
{
    SmoothScrollArea page;
    page.setAnimated(false);
    page.setWidgetResizable(true);
    page.resize(320, 200);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    QStringList reported;
    auto* dropdown = new SettingsDropdown({QStringLiteral("Foto"), QStringLiteral("Dokument"), QStringLiteral("Röntgen")},
                                          [&](const QString& name) { reported << name; }, QStringLiteral("Dokument"));
    layout->addSpacing(40);
    layout->addWidget(dropdown);
    layout->addSpacing(1000);
    page.setWidget(content);
    page.show();
    QApplication::processEvents();
    ASSERT_GT(page.verticalScrollBar()->maximum(), 200);

    // Down would be the next entry, up the one before, were the wheel the drop-down's.
    EXPECT_TRUE(wheelPassedOn(dropdown, -120));
    EXPECT_EQ(dropdown->currentText(), QStringLiteral("Dokument"));
    EXPECT_TRUE(wheelPassedOn(dropdown, 120));
    EXPECT_TRUE(wheelPassedOn(dropdown, 120));
    EXPECT_EQ(dropdown->currentText(), QStringLiteral("Dokument"));
    EXPECT_TRUE(reported.isEmpty()) << reported.join(QLatin1Char(',')).toStdString();

    // Passed on, the step scrolls the page.
    const QPointF at(10, 10);
    QWheelEvent step(at, page.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.viewport(), &step);
    EXPECT_EQ(page.verticalScrollBar()->value(), 60);
}

} // namespace
