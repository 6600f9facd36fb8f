/*
 * Stacks the preview grid over a thin busy bar, with the grid's mode fixed in the constructor and
 * the bar shown or hidden later through setLoading.
 */
#include "frontend/pages/importmanager/ImportManagerPreview.h"

#include "helpers/Config.h"

#include <QProgressBar>
#include <QVBoxLayout>

ImportManagerPreview::ImportManagerPreview(ImportImagePreviewOptions options, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // These four settings overwrite what the caller put in options, so they have to come before
    // the move into the grid.
    options.detailMode = true;
    options.emptyImage = QStringLiteral("assets/images/no_elements_yet.png");
    options.showPathHeader = false;
    options.canGoUp = true;
    _grid = new ImportImagePreview(std::move(options), this);
    layout->addWidget(_grid, 1);
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("importProgress"));
    // A range of 0 to 0 makes Qt draw a busy indicator instead of a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(kProgressHeight);
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                            " QProgressBar::chunk { background: %2; }")
                                 .arg(Config::primaryColor().lighter(250).name(), Config::primaryColor().name()));
    _progress->hide();
    layout->addWidget(_progress);
}

void ImportManagerPreview::setLoading(bool loading)
{
    // Kept apart from the bar's own visibility, which also depends on whether its parent widgets
    // are shown.
    _loading = loading;
    _progress->setVisible(loading);
}
