/*
 * Lists the categories on the left and shows the files of the chosen one on the right. Choosing a
 * card leads through reload to _getData, which sends the query, and the reply is grouped and
 * handed to a new CategoryDetails. _showFiles is the one place that swaps the right side between
 * loading indicator, message and files. _generation ties a reply to the request that asked for it,
 * so late replies of an earlier choice are dropped.
 */
#include "frontend/pages/examination/content/CategoryView.h"

#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/SelectionBoard.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/Config.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// One category of the list: its name centred on a card, the chosen one in
// the primary colour.
class CategoryCard : public QWidget {
public:
    CategoryCard(const QString& name, QWidget* parent) : QWidget(parent), _name(name)
    {
        setObjectName(QStringLiteral("categoryCard"));
        setAccessibleName(name);
        setFixedHeight(60);
        setCursor(Qt::PointingHandCursor);
        _animation.setDuration(100);
        // Each step of the animation stores the colour in between, so _color is what is on screen
        // at the moment.
        QObject::connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _color = v.value<QColor>();
            update();
        });
    }
    std::function<void()> onClicked;
    void setChosen(bool chosen, bool animated)
    {
        QColor target = Qt::white;
        if (chosen) {
            target = Config::primaryColor();
            target.setAlphaF(0.9);
        }
        // The text colour follows _chosen at once, while the fill takes 100 ms to get there.
        _chosen = chosen;
        _animation.stop();
        if (animated && Config::instance().animations_activated) {
            // Starting from the current colour rather than from white or the primary colour avoids
            // a jump when the choice changes during a running animation.
            _animation.setStartValue(_color);
            _animation.setEndValue(target);
            _animation.start();
        } else {
            _color = target;
            update();
        }
    }
    bool chosen() const { return _chosen; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The darker shape lies under the card and shows only at its edge: at a height of 60 it
        // reaches down to 59 and the card to 57, which leaves a shadow of 2 below.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        painter.fillPath(path, QColor(0, 0, 0, 18));
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -3), 10, 10);
        painter.fillPath(card, _color);
        QFont font = Config::p().font;
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(_chosen ? Qt::white : Qt::black);
        painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(_name, Qt::ElideRight, width() - 20));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the card and released outside does not count as a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClicked)
            onClicked();
    }

private:
    QString _name;
    bool _chosen = false;
    QColor _color = Qt::white;
    QVariantAnimation _animation;
};

} // namespace

CategoryView::CategoryView(bool showInvisible, qint64 patientId, std::function<void()> onOpenWorkdesk,
                           std::function<void()> onRefresh, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _showInvisible(showInvisible), _patientId(patientId),
      _onOpenWorkdesk(std::move(onOpenWorkdesk)), _onRefresh(std::move(onRefresh)), _onClose(std::move(onClose)),
      _categories(CategoryStorage::categoriesList())
{
    setObjectName(QStringLiteral("categoryView"));
    auto* inner = new QWidget();
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _list = new SmoothScrollArea(inner);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setAnimated(Config::instance().animations_activated);
    _buildList();
    row->addWidget(_list, 1);

    auto* divider = new QWidget(inner);
    divider->setFixedWidth(2);
    divider->setStyleSheet(QStringLiteral("background: #F1F1F1;"));
    row->addWidget(divider);

    _filesArea = new QWidget(inner);
    _filesArea->setObjectName(QStringLiteral("categoryFiles"));
    auto* files = new QVBoxLayout(_filesArea);
    files->setContentsMargins(0, 0, 0, 0);
    // The stretch factors 1 and 4 share the width left by the divider: of 1002, the list gets 200
    // and the files 800, as far as minimum sizes allow.
    row->addWidget(_filesArea, 4);

    // Keys and callbacks are listed in the same order: Escape closes, Delete deletes the
    // selection, and the last two places stay empty.
    _keys = new VoidCallbackShortcut({QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Delete), std::nullopt,
                                      std::nullopt},
                                     {[this] {
                                          if (_onClose)
                                              _onClose();
                                      },
                                      [this] { deleteSelected(); }, {}, {}},
                                     inner, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_keys);

    // The first load comes last because _showFiles needs the layout of _filesArea.
    reload();
}

CategoryView::~CategoryView() = default;

void CategoryView::_buildList()
{
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    for (int i = 0; i < _categories.size(); ++i) {
        auto* card = new CategoryCard(_categories[i].name, column);
        card->setChosen(i == _chosenIndex, false);
        card->onClicked = [this, i] { choose(i); };
        layout->addWidget(card);
        _cards.append(card);
    }
    layout->addStretch(1);
    _list->setWidget(column);
}

void CategoryView::_refreshList()
{
    // The cast holds because _buildList puts nothing but CategoryCard objects into _cards.
    for (int i = 0; i < _cards.size(); ++i)
        static_cast<CategoryCard*>(_cards[i])->setChosen(i == _chosenIndex, true);
}

QWidget* CategoryView::categoryCard(int index) const
{
    return _cards.value(index, nullptr);
}

void CategoryView::choose(int index)
{
    // Choosing the category already shown sends no new query; reload is the way to fetch it again.
    if (index < 0 || index >= _categories.size() || index == _chosenIndex)
        return;
    _chosenIndex = index;
    _refreshList();
    reload();
}

// Takes over content, which becomes a child of _filesArea, and removes what was there. Old widgets
// are hidden at once but deleted later, since this may run while one of them is still handling an
// event.
void CategoryView::_showFiles(QWidget* content)
{
    QLayout* layout = _filesArea->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Deleting the layout item does not delete its widget, so both need their own removal.
        delete item;
    }
    // The casts give null for any other kind of widget, so while the loading indicator shows, both
    // pointers are null and no stale one remains.
    _details = qobject_cast<CategoryDetails*>(content);
    _message = qobject_cast<QLabel*>(content);
    layout->addWidget(content);
    content->show();
}

void CategoryView::reload()
{
    if (_categories.isEmpty()) {
        // Also drops the reply of a request that may still be running.
        ++_generation;
        _loading = false;
        auto* label = new QLabel(noCategoriesText());
        label->setObjectName(QStringLiteral("categoryMessage"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(Config::h5().font);
        _showFiles(label);
        return;
    }
    // The clamp makes an index outside the list usable: with 3 categories, -1 becomes 0 and 5
    // becomes 2. It needs at least one category, which the return above ensures.
    const Category& category = _categories[std::clamp(_chosenIndex, 0, int(_categories.size()) - 1)];
    _getData(category.id, category.name);
}

void CategoryView::_getData(const GraphQLNumber& categoryId, const QString& categoryName)
{
    const quint64 generation = ++_generation;
    _loading = true;
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("categoryLoading"));
    auto* center = new QVBoxLayout(holder);
    center->addWidget(new PelvaneLoadingIndicator(holder), 0, Qt::AlignCenter);
    _showFiles(holder);

    Q_UNUSED(categoryName);
    auto* watcher = new QFutureWatcher<GraphQLResult>(this);
    // The reply counts only for this view while it still shows the category
    // that asked (the generation); the watcher dies with the view.
    connect(watcher, &QFutureWatcher<GraphQLResult>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // If category A asked as generation 1 and B as 2, A's reply finds 1 != 2 and leaves. It
        // must not touch _loading, which now belongs to B's request.
        if (generation != _generation)
            return;
        _loading = false;
        GraphQLResult result;
        // A future can finish without a result, for example when it was canceled; reading it then
        // would be invalid, so this becomes an ordinary failure.
        if (watcher->future().resultCount() > 0)
            result = watcher->future().result();
        else
            result = GraphQLResult::failure(GraphQLError(GraphQLError::Kind::Transport, QStringLiteral("no reply")));
        QString error;
        std::optional<QList<CategoryGroup>> groups;
        // In the first two cases groups stays empty of a value, and in the third group() may
        // return none, so one check below covers all three. An empty list in the reply is no error
        // and leads to a view without groups.
        if (!result.ok())
            error = result.error->message;
        else if (!result.data || !result.data->value(QStringLiteral("browseFilesForCategory")).isArray())
            error = QStringLiteral("browseFilesForCategory: the reply carries no list");
        else
            groups = CategoryGrouping::group(result.data->value(QStringLiteral("browseFilesForCategory")).toArray(),
                                             _showInvisible, &error);
        if (!groups) {
            _log.shout(error);
            auto* label = new QLabel(QStringLiteral("Error: ") + error);
            label->setObjectName(QStringLiteral("categoryMessage"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            _showFiles(label);
            return;
        }
        _groups = *groups;
        // CategoryDetails gets its own copy of the groups, so records it restores do not change
        // _groups here.
        _showFiles(new CategoryDetails(_groups, _onOpenWorkdesk));
    });
    // The future is set after the signal is connected, so a reply that is already there is not
    // missed.
    watcher->setFuture(
        QueryStorage::instance().send(QueryStorage::getAllExaminationFilesForCategory(GraphQLNumber(_patientId), categoryId)));
}

void CategoryView::deleteSelected()
{
    QPointer<CategoryView> self(this);
    SelectedImageStorage::instance().deleteRevisionsafeDialog(this, [self] {
        if (!self)
            return;
        // The view may vanish while the dialog is open, during the delay or inside _onRefresh,
        // hence a check after each. As context object of the timer it also cancels the call when
        // it is destroyed.
        QTimer::singleShot(kRefreshDelayMs, self.data(), [self] {
            if (!self)
                return;
            if (self->_onRefresh)
                self->_onRefresh();
            // A screen that keeps this view shows the files anew as well.
            if (self)
                self->reload();
        });
    });
}
