/*
 * Makes a QLabel fixed to plain text, as the default format would render text that looks like
 * markup.
 */
#include "helpers/PlainLabel.h"

#include <QLabel>

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(style.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}
