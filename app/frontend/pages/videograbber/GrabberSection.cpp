/*
 * Makes the title bars, white cards and dividing lines that give the columns a common look; each
 * function returns a new widget without a parent, which the caller must place in a layout or own.
 */
#include "frontend/pages/videograbber/GrabberSection.h"

#include "helpers/Config.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

QWidget* GrabberSection::bar(const QString& title)
{
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    TextStyle style = Config::h5();
    QFont font = style.font;
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; padding: 12px 4px 4px 4px;").arg(Config::primaryColor().name()));
    return label;
}

QWidget* GrabberSection::card(QWidget* content)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("grabberCard"));
    // The selector names this one frame because QLabel is also a QFrame: a plain QFrame rule would
    // style labels inside the card too.
    frame->setStyleSheet(QStringLiteral("QFrame#grabberCard { background: white; border-radius: 15px; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->addWidget(content);
    return frame;
}

QWidget* GrabberSection::divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}
