#pragma once

#include "backend/Category.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/CategoryGrouping.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class SmoothScrollArea;
class VoidCallbackShortcut;

// The patient screen's content in the mode "Nach Kategorie": the server's
// categories on the left (one fifth), a 2 px divider, and the patient's files
// of the chosen category grouped by examination (CategoryDetails). Escape
// closes (onClose), Delete opens the revision-safe delete dialog and reloads
// 250 ms after a confirmed delete. Without categories the files area says
// "Keine Kategorien vorhanden".
//
// A browseFilesForCategory reply acts only while this view is shown and
// still shows the category that asked; a late one is dropped.
class CategoryView : public QWidget {
    Q_OBJECT
public:
    CategoryView(bool showInvisible, qint64 patientId, std::function<void()> onOpenWorkdesk,
                 std::function<void()> onRefresh, std::function<void()> onClose, QWidget* parent = nullptr);
    ~CategoryView() override;

    int chosenIndex() const { return _chosenIndex; }
    const QList<Category>& categories() const { return _categories; }
    const QList<CategoryGroup>& groups() const { return _groups; }
    // Chooses the category at `index` (a click on its card) and loads its files.
    void choose(int index);
    // Loads the chosen category's files anew.
    void reload();
    // The Delete key.
    void deleteSelected();

    bool isLoading() const { return _loading; }
    CategoryDetails* details() const { return _details; }
    QWidget* categoryCard(int index) const;
    // The text of the files area when it shows no files ("Error: …", "Keine Kategorien vorhanden").
    QLabel* messageLabel() const { return _message; }

    static QString noCategoriesText() { return QStringLiteral("Keine Kategorien vorhanden"); }
    static constexpr int kRefreshDelayMs = 250;

private:
    void _buildList();
    void _refreshList();
    void _showFiles(QWidget* content);
    void _getData(const GraphQLNumber& categoryId, const QString& categoryName);

    bool _showInvisible;
    qint64 _patientId;
    std::function<void()> _onOpenWorkdesk;
    std::function<void()> _onRefresh;
    std::function<void()> _onClose;
    int _chosenIndex = 0;
    QList<Category> _categories;
    QList<CategoryGroup> _groups;
    quint64 _generation = 0;
    bool _loading = false;
    Logger _log{QStringLiteral("CategoryView")};

    VoidCallbackShortcut* _keys = nullptr;
    SmoothScrollArea* _list = nullptr;
    QList<QWidget*> _cards;
    QWidget* _filesArea = nullptr;
    QWidget* _filesContent = nullptr;
    QPointer<CategoryDetails> _details;
    QLabel* _message = nullptr;
};
