#pragma once

#include "backend/ExaminationFile.h"
#include "backend/GraphQLNumber.h"
#include "backend/GraphQLResult.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// The one selection of server files of the whole client. The image grids and
// the examination list put files in and take them out; the work desk, the
// export and clipboard dialogs and the GDT export read it. A selection holds
// either only visible files or only files deleted with revision safety: the
// first file added to an empty selection decides which.
//
// The storage also deletes the selected files with revision safety (the server
// hides them, they stay restorable) after a confirmation, and restores deleted
// files. Everything runs on the UI thread.
//
//   SelectedImageStorage& s = SelectedImageStorage::instance();
//   connect(&s, &SelectedImageStorage::selectionCountChanged, this, ...);
//   s.deleteRevisionsafeDialog(this, [] { ... }, [](const auto& deleted) { ... });
class SelectedImageStorage : public QObject {
    Q_OBJECT
public:
    // Examination name -> ids of the files deleted from it.
    using DeletedFiles = QMap<QString, QList<GraphQLNumber>>;
    using WhenDeleted = std::function<void()>;
    using WhenDeletedDetailed = std::function<void(const DeletedFiles&)>;

    // What one confirmed deletion came to (the signal deletionFinished).
    struct DeletionOutcome {
        DeletedFiles deleted;          // what the server did delete
        QList<GraphQLNumber> failedIds; // what it refused, still selected
        bool contextGone = false;      // the screen closed before the last reply
    };

    static SelectedImageStorage& instance();

    // --- the selection
    // The selected files in the order of selection; no id twice.
    static QList<ExaminationFile> selectedImageDetails() { return instance()._selected; }
    // The examinations selected as a whole (an id once per whole selection).
    QList<GraphQLNumber> selectedFolderIds() const { return _folderIds; }
    // The number of selected files after the last notifyListeners().
    int selectionCount() const { return _selectionCount; }
    // The isVisible of the file that started the selection.
    bool selectionVisibility() const { return _selectionVisibility; }

    // Appends the file unless its id is selected or its isVisible differs
    // from the selection's; notifies only when it was appended.
    void add(const ExaminationFile& file);
    // The files of one examination, selected as a whole.
    void addAll(const QList<ExaminationFile>& files);
    // Takes the file out, and its examination out of the whole selections.
    void remove(const ExaminationFile& file);
    void removeAll(const QList<ExaminationFile>& files);
    // Marks the examination as wholly selected (its row shows the check
    // overlay): appends its id and notifies the listeners.
    void markFolder(const GraphQLNumber& folderId);
    void clear();

    bool contains(const GraphQLNumber& id) const;
    bool containsFolder(const GraphQLNumber& folderId) const;
    bool containsOnlyDeletedElements() const;
    bool isNotEmpty() const { return !_selected.isEmpty(); }

    // Sets selectionCount (its listeners only hear a change) and always
    // calls the listeners of selectedFolderIds.
    void notifyListeners();

    // --- deleting and restoring
    // Asks "Datei löschen" / "N Dateien löschen" over `context`; only
    // "Wirklich löschen" sends anything. Nothing happens with an empty
    // selection (the future is finished at once).
    QFuture<QVariant> deleteRevisionsafeDialog(QWidget* context, WhenDeleted whenDeleted = {},
                                               WhenDeletedDetailed whenDeletedDetailed = {});
    // The deletion behind the dialog's "Wirklich löschen": every selected
    // file's deleteFile at once, judged when the last reply is in. The files
    // the server deleted leave the selection and the callbacks get them; the
    // refused ones stay selected and the cannot-delete notice tells how many.
    // When `context` is gone by then, only the selection is updated.
    // Emits deletionFinished when judged.
    void deleteRevisionsafe(QWidget* context, WhenDeleted whenDeleted = {},
                            WhenDeletedDetailed whenDeletedDetailed = {});

    // Restores one file: the file as the server now has it, or none.
    QFuture<std::optional<ExaminationFile>> restore(const ExaminationFile& file);
    // Restores the selected files one after another, then clears the
    // selection; the files restored, in selection order.
    QFuture<QList<ExaminationFile>> restoreAll();

    // "Deleting 1 file with revision safety", "Deleting 3 Files with revision safety".
    static QString deletingLogLine(int count);

signals:
    // The listeners of selectionCount: only when the number changed.
    void selectionCountChanged(int count);
    // The listeners of selectedFolderIds: on every notifyListeners().
    void selectedFolderIdsChanged(const QList<GraphQLNumber>& folderIds);
    void deletionFinished(const SelectedImageStorage::DeletionOutcome& outcome);

private:
    SelectedImageStorage() = default;
    // Takes the file's id and one occurrence of its examination out, without notifying.
    void _removeQuietly(const ExaminationFile& file);
    struct Deletion;
    void _judge(Deletion& deletion);

    QList<ExaminationFile> _selected;
    QList<GraphQLNumber> _folderIds;
    int _selectionCount = 0;
    bool _selectionVisibility = true;
};

Q_DECLARE_METATYPE(SelectedImageStorage::DeletionOutcome)
