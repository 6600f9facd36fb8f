#include "helpers/ImportPreviewInfoPopup.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/ImportPreviewRules.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

QStringList ImportPreviewInfoPopup::labels()
{
    return {QStringLiteral("Bezeichnung"), QStringLiteral("Dateiformat"), QStringLiteral("Dateigröße"),
            QStringLiteral("Kategorie")};
}

QStringList ImportPreviewInfoPopup::valuesOf(const ImportItem& item)
{
    const std::optional<Category> category = item.category();
    return {item.name(), item.extension(),
            ImportPreviewRules::sizeText(item.value(QStringLiteral("size")).toLongLong()),
            category ? category->name : QString()};
}

ImportPreviewInfoPopup::ImportPreviewInfoPopup(const ImportItem& item, QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const QStringList names = labels();
    const QStringList shown = valuesOf(item);
    for (int row = 0; row < names.size(); ++row) {
        auto* label = new QLabel(names.at(row), this);
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(kLabelWidth);
        label->setFont(Config::p(Fonts::openSansFamily(), Qt::black, QFont::Bold).font);
        auto* value = new QLabel(shown.at(row), this);
        value->setTextFormat(Qt::PlainText);
        value->setFont(Config::p(Fonts::openSansFamily(), Qt::black).font);
        value->setWordWrap(true);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        _values.append(value);
    }
}

void ImportPreviewInfoPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
