#pragma once

#include "backend/XJVContainer.h"
#include "frontend/pages/examination/workdesk/WorkDeskContainerState.h"
#include "frontend/pages/examination/workdesk/WorkDeskImageData.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

// The desk's lists and its desk-wide tools, without a display. The widget
// rebuilds itself from this after every change.
class WorkDeskState {
public:
    static constexpr int kMaxLoadedOnDesk = 8;
    static constexpr qreal kGridSize = 50.0;
    // The size an image whose state is not found counts with in an alignment.
    static constexpr qreal kMissingSize = 200.0;

    using ContainerPtr = std::shared_ptr<WorkDeskContainerState>;

    // True for every extension but "dcm", "jpg", "jpeg", "png", "tif",
    // "tiff", "gif" and "bmp" (any case).
    static bool cannotLoad(const QString& extension);
    // "1 Bild wird zur Bildbearbeitung nicht unterstützt!", "2 Bilder werden ...".
    static QString cannotLoadTitle(int count);
    // "Bildspeicher (2)".
    static QString storageButtonLabel(int count);
    // "2 Bilder gespeichert".
    static QString storedCountText(int count);
    // "Bild 3" for number 2.
    static QString caption(int number);

    // A loaded image: onto the desk while it holds fewer than eight, else
    // into the drawer. True when it went onto the desk.
    bool addLoaded(const WorkDeskImageData& image);
    void addUnsupported(const XJVContainer& container) { _unsupportedImages.append(container); }

    const QList<WorkDeskImageData>& deskImages() const { return _deskImages; }
    const QList<WorkDeskImageData>& storedImages() const { return _storedImages; }
    const QList<XJVContainer>& unsupportedImages() const { return _unsupportedImages; }
    QList<int> deskIds() const;
    QList<int> storedIds() const;

    bool gridEnabled() const { return _gridEnabled; }
    // Turning the grid on snaps every desk image; turning it off moves none.
    void setGridEnabled(bool enabled);

    // --- the desk images' states (the desk's keys)
    // The state of a desk image, made on first use from its record.
    ContainerPtr containerFor(const WorkDeskImageData& image, qreal windowWidth);
    ContainerPtr findContainer(int id) const;
    bool hasContainer(int id) const { return _containers.contains(id); }

    // --- list moves; each does nothing when the id is not found
    void bringToFront(int id);
    // Into the drawer; its state is forgotten.
    void moveToStorage(int id);
    // Out of the drawer onto the top of the desk, to start afresh.
    void moveToWorkdesk(int id);

    // --- desk-wide tools over the images whose state is found
    // Every image to its cell in a grid for a window of that size.
    void alignImages(QSizeF window);
    void zoomInAll();
    void zoomOutAll();
    void snapAllToGrid();

    // The cell placement: for each displayed size (none: not found, counts
    // as 200 x 200) the top left corner that centres it in its cell, or
    // none for one not found.
    static QList<std::optional<QPointF>> alignedPositions(const QList<std::optional<QSizeF>>& sizes, QSizeF window);

private:
    static int _indexOf(const QList<WorkDeskImageData>& list, int id);

    QList<WorkDeskImageData> _deskImages;
    QList<WorkDeskImageData> _storedImages;
    QList<XJVContainer> _unsupportedImages;
    bool _gridEnabled = false;
    QHash<int, ContainerPtr> _containers;
};
