#pragma once

#include "backend/export/ImportItem.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

// The data of one pending item (width 375), four rows of a label 150 wide
// and the value, all plain text: "Bezeichnung" (name), "Dateiformat"
// (extension), "Dateigröße" (size in MB, two decimals) and "Kategorie".
class ImportPreviewInfoPopup : public QWidget {
    Q_OBJECT
public:
    explicit ImportPreviewInfoPopup(const ImportItem& item, QWidget* parent = nullptr);

    // The value labels, in row order.
    const QList<QLabel*>& values() const { return _values; }

    // The four values shown for an item.
    static QStringList valuesOf(const ImportItem& item);
    static QStringList labels();
    static constexpr int kWidth = 375;
    static constexpr int kLabelWidth = 150;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QLabel*> _values;
};
