#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

// The one app-wide model of the content area: which page it shows (the
// dashboard, a patient's screen, a module page). Every part of the client
// changes the page through changeContent, which also slides the side bars.
//
// The model owns its page: a replaced page is deleted once control returns to
// the event loop.
class ContentTransformerModel : public QObject {
    Q_OBJECT
public:
    // Starts with a new Dashboard as its page.
    explicit ContentTransformerModel(QObject* parent = nullptr);
    // Starts with the given page (tests).
    explicit ContentTransformerModel(QWidget* firstPage, QObject* parent = nullptr);
    // Starts with the page that `firstPage` makes, made when content() is
    // first asked for (or never, when another page comes first): the root
    // screen builds no dashboard for a start that ends on the no-server screen.
    using PageFactory = std::function<QWidget*()>;
    explicit ContentTransformerModel(PageFactory firstPage, QObject* parent = nullptr);
    ~ContentTransformerModel() override;

    QWidget* content() const;
    // Whether the page is there (made, or given).
    bool hasContent() const { return !_firstPage; }

    // Unless explicitKeepSidebars: slides both bars in when the page being
    // left is the dashboard (`current_content` = "DASHBOARD"), else out; the
    // side-bar model is the one provided above `context`, and none there
    // means the bars are left alone. Then makes `page` the content and
    // notifies. Writes no box key.
    void changeContent(QWidget* page, QWidget* context, bool explicitKeepSidebars = false);

    // Makes this model the one that every widget below `root` finds.
    void provideTo(QWidget* root);
    // The model provided above `context` (the context included), or nullptr.
    static ContentTransformerModel* of(const QWidget* context);

    // `current_content` of the box "application"; invalid when absent or
    // while the box is not open.
    static QVariant currentContent();

signals:
    void contentChanged();

private:
    mutable QPointer<QWidget> _content;
    mutable PageFactory _firstPage;
};
