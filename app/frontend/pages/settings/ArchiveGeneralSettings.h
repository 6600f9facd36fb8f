#pragma once

#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class AnimatedDialog;
class QVBoxLayout;

// The card "Alle Kategorien": the server's image categories, one line each,
// and the button that creates a new one on the server. The list object is
// the settings frame's, shared with ArchiveAdvancedSettings.
class ArchiveGeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveGeneralSettings(std::shared_ptr<QStringList> categoryNames, QWidget* parent = nullptr);

    // Opens the new-category dialog.
    void requestCategoryName();
    // The dialog's button: closes it and creates the category named by the
    // field (nothing for an empty field). On success the name is the list's
    // last line and the field is emptied; a failure is only logged, the typed
    // name stays for the next opening.
    QFuture<void> addCategory();

    TextController& nameController() { return _nameController; }
    const std::shared_ptr<QStringList>& categoryNames() const { return _categoryNames; }

signals:
    // A category was added to the shared list.
    void categoryNamesChanged();

private:
    void _redraw();

    std::shared_ptr<QStringList> _categoryNames;
    SettingsUtil _util;
    TextController _nameController;
    QVBoxLayout* _listLayout = nullptr;
    QWidget* _list = nullptr;
    QPointer<AnimatedDialog> _dialog;
};
