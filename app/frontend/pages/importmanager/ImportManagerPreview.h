#pragma once

#include "helpers/ImportImagePreview.h"

#include <QWidget>

class QProgressBar;

// The right part of the import page: the preview grid in detail mode (a
// click makes a tile current, a double click selects it) and, while a file,
// folder or DICOM run is going, a thin progress bar under it.
class ImportManagerPreview : public QWidget {
    Q_OBJECT
public:
    ImportManagerPreview(ImportImagePreviewOptions options, QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool loading() const { return _loading; }

    ImportImagePreview* grid() const { return _grid; }
    QProgressBar* progressBar() const { return _progress; }

    static constexpr int kProgressHeight = 10;

private:
    ImportImagePreview* _grid = nullptr;
    QProgressBar* _progress = nullptr;
    bool _loading = false;
};
