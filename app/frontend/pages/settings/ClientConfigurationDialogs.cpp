/*
 * Runs the save, load and delete dialogs for named configurations on the server, each as a chain
 * of dialog, request and reply handler. Saving writes the local file first, then sends its text,
 * and a taken name leads to a question and a second, replacing request. Listing fetches the names
 * and opens rows whose clicks lead to loading, which checks, writes and reloads the configuration,
 * or to deleting, which fetches the list again. Dialog builders and reply handlers capture the
 * object strongly, so it survives a caller that drops its pointer at once. The page, the typed
 * name, the names, the selection and the loaded callback are shared between the steps, and
 * follow-up dialogs depend on the page still being visible.
 */
#include "frontend/pages/settings/ClientConfigurationDialogs.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/settings/ClientConfigurationListRow.h"
#include "frontend/pages/settings/ClientConfigurationRules.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/AtomicFile.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPromise>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {
// The logger is a function-local static, so it is built on first use and does not depend on the
// initialization order of other translation units.
const Logger& log()
{
    static const Logger l{QStringLiteral("ClientConfiguration")};
    return l;
}

// Gives early returns a future that is already complete, so callers can wait on it or chain to it
// as on a real request. The explicit finish matters: a promise destroyed unfinished would leave
// its future cancelled, and continuations attached to it would not run.
QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

SettingsUtil::TextFieldOptions hinted(const QString& hint)
{
    SettingsUtil::TextFieldOptions options;
    options.hintText = hint;
    return options;
}

SettingsUtil::WrapperOptions flex(int trailing)
{
    SettingsUtil::WrapperOptions options;
    options.trailingFlex = trailing;
    return options;
}

AnimatedDialogOptions dialogOptions()
{
    return {.barrierDismissible = true, .duration = ClientConfigurationDialogs::kDurationMs};
}

// Takes a guarded pointer because the dialog may already be destroyed when a click or a reply gets
// here. The closing check makes a second call during the closing animation do nothing.
void closeIfOpen(const QPointer<AnimatedDialog>& dialog)
{
    if (dialog && !dialog->isClosing())
        dialog->closeDialog();
}

// Runs the work of a reply or a click; nothing it throws leaves the slot.
void guarded(const char* what, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        // Anything not derived from std::exception carries no readable text, so the log gets just
        // the name of the step.
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}

// The error's text as the server or the client reports it.
QString errorText(const GraphQLResult& result)
{
    // An empty result means the reply carried no error. The replace and delete handlers rely on
    // that to choose their own refusal text when the server answers without error but does not
    // confirm.
    if (!result.error)
        return {};
    // Messages from the GraphQL layer win over the general one, and several are shown one per
    // line.
    if (!result.error->graphqlMessages.isEmpty())
        return result.error->graphqlMessages.join(QLatin1Char('\n'));
    return result.error->message;
}

// Decides between the override question and the error notice. The marker is searched as a
// substring in the general message and in each GraphQL message, so it is found wherever the error
// carries it and whatever text surrounds it.
bool isTaken(const GraphQLResult& result)
{
    if (!result.error)
        return false;
    const QString marker = ClientConfigurationRules::takenNameMarker();
    if (result.error->message.contains(marker))
        return true;
    for (const QString& m : result.error->graphqlMessages) {
        if (m.contains(marker))
            return true;
    }
    return false;
}

void styleFilledButton(QPushButton* button, const QColor& fill)
{
    // The hover colour is derived from the fill at 115 percent brightness, so grey 173 becomes
    // about 199. name() yields #rrggbb without alpha, so a translucent fill would be drawn opaque.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 8px 22px; }"
        "QPushButton:hover { background: %2; }"
        "QPushButton:focus { border: 2px solid #8C9AC4; }")
        .arg(fill.name(), fill.lighter(115).name()));
    button->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
}

// The icon and the text of a question or notice, `gap` apart.
void addIconText(PelvaneDialog* frame, const QString& icon, const QColor& iconColor, const QString& text,
                 const TextStyle& style, int gap)
{
    QWidget* row = frame->addIconText(icon, iconColor, 27, text, style);
    // The cast yields null when the row uses another kind of layout; its spacing then stays as it
    // was built.
    if (auto* layout = qobject_cast<QHBoxLayout*>(row->layout()))
        layout->setSpacing(gap);
}
} // namespace

std::shared_ptr<ClientConfigurationDialogs> ClientConfigurationDialogs::create()
{
    return create(Config::instance());
}

std::shared_ptr<ClientConfigurationDialogs> ClientConfigurationDialogs::create(Config& config)
{
    // The constructor is private, which rules out std::make_shared here. The object must be owned
    // by a shared_ptr from the start, because the flows call shared_from_this().
    return std::shared_ptr<ClientConfigurationDialogs>(new ClientConfigurationDialogs(config));
}

ClientConfigurationDialogs::ClientConfigurationDialogs(Config& config) : _config(config), _util(config) {}

QString ClientConfigurationDialogs::saveFailedText()
{
    return QStringLiteral("Die lokale Konfigurationsdatei konnte nicht geschrieben werden. Es wurde nichts im "
                          "Netzwerk gespeichert.");
}

QString ClientConfigurationDialogs::replaceRefusedText()
{
    return QStringLiteral("Der Server hat das Überschreiben der Konfiguration abgelehnt.");
}

QString ClientConfigurationDialogs::deleteRefusedText()
{
    return QStringLiteral("Der Server hat das Löschen der Konfiguration abgelehnt.");
}

QString ClientConfigurationDialogs::unreadableReplyText()
{
    return QStringLiteral("Die Antwort des Servers konnte nicht gelesen werden.");
}

// The guarded pointer turns null when the page is destroyed, and isVisible() is also false when a
// parent is hidden, so both ways of leaving the page count as not shown.
bool ClientConfigurationDialogs::_pageShown() const { return _page && _page->isVisible(); }

// --- saving

void ClientConfigurationDialogs::saveConfiguration(QWidget* context)
{
    // Remembered for the whole flow: the override question and the notice check this page before
    // they open.
    _page = context;
    auto self = shared_from_this();
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Netzwerkkonfiguration speichern"),
                                            QSize(kDialogWidth, kSaveHeight));
            frame->setBandEndOpacity(0.8);
            // The field works on the controller of this object, not on one of the dialog. The
            // typed name therefore outlives the dialog and is still there for the request, the
            // override and a retry.
            QWidget* field = self->_util.textField(&self->_nameController, hinted(QStringLiteral("Hier eingeben...")));
            frame->addWidget(self->_util.wrapper(field, QStringLiteral("Name der Konfiguration"), flex(2)));
            frame->addStretch();
            QPointer<AnimatedDialog> d(&dialog);
            frame->addButton(QStringLiteral("Speichern"), [self, d] {
                guarded("Saving a configuration", [&] {
                    // Closed before the save starts, so a question or notice that follows does not
                    // open on top of this dialog.
                    closeIfOpen(d);
                    self->readAndSaveConfiguration(self->_page);
                });
            });
            // Focus given to the frame goes on to the name field, so the user can type at once.
            frame->setFocusProxy(field);
            return frame;
        },
        context, dialogOptions());
}

QFuture<void> ClientConfigurationDialogs::readAndSaveConfiguration(QWidget* context)
{
    // Keeps the page set by the save dialog. The argument is used when this is called without that
    // dialog, or when the remembered page has been destroyed.
    if (!_page)
        _page = context;
    // Checked before the file is written, so an empty name changes nothing locally or on the
    // server.
    if (_nameController.text().isEmpty())
        return finished();
    // The copy is exactly what the file holds after this save, so unsaved
    // changes of the page are part of it; the API key lives in a file of its
    // own and is never part of it.
    if (!Config::saveCurrentConfig()) {
        log().warning(QStringLiteral("Not storing configuration '") + _nameController.text()
                      + QStringLiteral("': the configuration file could not be written"));
        // The file comes first and the request second: when the write fails, nothing is sent,
        // which is what the notice tells the user.
        _cannotSaveConfig(context, saveFailedText());
        return finished();
    }
    // The version lines are dropped from the text for the server alone; the local file written
    // above is not touched by this.
    const QString content = ClientConfigurationRules::withoutVersionLines(propertiesToString(_config.toFileEntries()));
    return _send(context, content);
}

QFuture<void> ClientConfigurationDialogs::_send(QWidget* context, const QString& content)
{
    auto self = shared_from_this();
    // Copied once, so the log line and the request name the same configuration.
    const QString name = _nameController.text();
    log().info(QStringLiteral("Storing configuration '") + name + QStringLiteral("' on the server"));
    return QueryStorage::instance()
        .send(QueryStorage::saveConfiguration(name, content))
        .then(QCoreApplication::instance(), [self, context = QPointer<QWidget>(context), content](
                                                const GraphQLResult& result) {
            guarded("Storing a configuration", [&] {
                if (result.ok())
                    return;
                // Reading the error without a check relies on a result that is not ok() having one
                // set.
                log().warning(QStringLiteral("Could not store configuration: ") + result.error->message);
                // The content travels on to the question, so an override sends the very text that
                // was refused and not a newer state of the settings.
                if (isTaken(result))
                    self->_requestOverride(context, content);
                else
                    self->_cannotSaveConfig(context, errorText(result));
            });
        });
}

void ClientConfigurationDialogs::_requestOverride(QWidget* context, const QString& content)
{
    // Without a visible page the question is dropped and the stored configuration stays as it is,
    // since replacing needs the click.
    if (!_pageShown())
        return;
    auto self = shared_from_this();
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self, content](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Diese Bezeichnung existiert bereits"), QSize(600, 0));
            frame->setTitleStyle(Config::h5(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->setBandEndOpacity(0.8);
            addIconText(frame, QStringLiteral("question_mark"), Config::primaryColor(),
                        QStringLiteral("Soll die Konfiguration überschrieben werden?"),
                        Config::p(QStringLiteral("OpenSans"), Config::primaryColor()), 15);
            frame->addStretch();
            QPointer<AnimatedDialog> d(&dialog);
            QPushButton* button = frame->addButton(QStringLiteral("Überschreiben"), [self, d, content] {
                guarded("Overriding a configuration", [&] {
                    closeIfOpen(d);
                    // Read from the controller, which still holds the name although the save
                    // dialog is closed.
                    const QString name = self->_nameController.text();
                    log().info(QStringLiteral("Replacing configuration '") + name + QStringLiteral("' on the server"));
                    // The future of this chain is dropped on purpose of the click handler having
                    // no one to return it to; dropping a QFuture does not cancel it, and the
                    // captured pointer keeps the object alive until the reply.
                    QueryStorage::instance()
                        .send(QueryStorage::replaceConfiguration(name, content))
                        .then(QCoreApplication::instance(), [self](const GraphQLResult& result) {
                            guarded("Replacing a configuration", [&] {
                                // Success needs an explicit true. A reply without error whose
                                // field is false, missing or not a boolean falls through to the
                                // notice.
                                if (result.ok() && result.data
                                    && result.data->value(QStringLiteral("replaceClientConfiguration")).toBool(false))
                                    return;
                                const QString text = errorText(result);
                                log().warning(QStringLiteral("The server did not replace the configuration")
                                              + (text.isEmpty() ? QString() : QStringLiteral(": ") + text));
                                // With an empty error text, as after a plain false, the notice
                                // shows the fixed refusal text instead of a blank line.
                                self->_cannotSaveConfig(self->_page, text.isEmpty() ? replaceRefusedText() : text);
                            });
                        });
                });
            });
            frame->setFocusProxy(button);
            return frame;
        },
        context ? context : _page.data(), dialogOptions());
}

// --- loading and the list

QFuture<void> ClientConfigurationDialogs::loadAllConfigurations(QWidget* context, std::function<void()> onLoaded)
{
    // Set unconditionally, unlike in the save and load steps: each listing starts a flow of its
    // own, including the one after a deletion.
    _page = context;
    auto self = shared_from_this();
    return QueryStorage::instance()
        .send(QueryStorage::gatherClientConfigurations())
        .then(QCoreApplication::instance(), [self, onLoaded = std::move(onLoaded)](const GraphQLResult& result) {
            guarded("Listing the configurations", [&] {
                if (!result.ok()) {
                    log().warning(QStringLiteral("Could not list the stored configurations: ")
                                  + result.error->message);
                    self->_cannotSaveConfig(self->_page, errorText(result));
                    return;
                }
                const QJsonValue list =
                    result.data ? result.data->value(QStringLiteral("gatherClientConfigurations")) : QJsonValue();
                // Missing data or a missing field ends up here as well, because neither yields an
                // array. An empty array is a valid answer and opens the list with its placeholder
                // text.
                if (!list.isArray()) {
                    log().warning(QStringLiteral("The list of stored configurations is unreadable"));
                    self->_cannotSaveConfig(self->_page, unreadableReplyText());
                    return;
                }
                QStringList names;
                for (const QJsonValue& v : list.toArray()) {
                    // Entries that are not strings are skipped, so row numbers count the names
                    // kept and not the server's positions: from "A", null, "B" the name B gets
                    // index 1.
                    if (v.isString())
                        names << v.toString();
                }
                // Replaced before the list opens, because rows, selection checks and the button
                // caption are all taken from this member.
                self->_names = names;
                self->_openList(self->_page, onLoaded);
            });
        });
}

QColor ClientConfigurationDialogs::_resolveContentBackgroundColor(int index) const
{
    // The selection is tested before the hover, so a selected row keeps its colour under the
    // mouse. Other rows alternate: index 0 is white, index 1 light grey.
    if (index == _selectedIndex)
        return Config::primaryColor();
    if (index == _hoveredIndex) {
        QColor hover(0x8D, 0x9C, 0xC6);
        hover.setAlphaF(0.1);
        return hover;
    }
    return index % 2 == 0 ? QColor(Qt::white) : QColor(0xF7, 0xF7, 0xF7);
}

ClientConfigurationListRow* ClientConfigurationDialogs::_resolveListItem(int index)
{
    std::weak_ptr<ClientConfigurationDialogs> weak = shared_from_this();
    // value() returns an empty string for an index out of range, where at() would assert.
    const QString name = _names.value(index);
    ClientConfigurationListRow::Handlers handlers;
    handlers.onEnter = [weak, index] {
        if (auto self = weak.lock()) {
            self->_hoveredIndex = index;
            self->_redrawList();
        }
    };
    handlers.onLeave = [weak, index] {
        if (auto self = weak.lock()) {
            // Cleared only if this row is still the hovered one. Should row 3 report its enter
            // before row 2 reports its leave, the late leave must not wipe out the 3.
            if (self->_hoveredIndex == index)
                self->_hoveredIndex = -1;
            self->_redrawList();
        }
    };
    handlers.onClick = [weak, index] {
        if (auto self = weak.lock()) {
            // A click toggles: on row 2 it selects 2, and a second click there returns to -1,
            // meaning no selection.
            self->_selectedIndex = self->_selectedIndex == index ? -1 : index;
            self->_redrawList();
        }
    };
    handlers.onDoubleClick = [weak, index] {
        if (auto self = weak.lock()) {
            // Set outright instead of toggled, so the row is selected whatever earlier clicks made
            // of it, and the load below finds it.
            self->_selectedIndex = index;
            self->_redrawList();
            self->_loadSelected();
        }
    };
    // Captures the name and not the index, so the question and the request concern the
    // configuration this row showed even if the list has changed since.
    handlers.onRemove = [weak, name] {
        if (auto self = weak.lock()) {
            // The list gives way to the question. It comes back through a new fetch after a
            // successful deletion; dismissing the question does not reopen it.
            closeIfOpen(self->_listDialog);
            self->_requestDelete(self->_page, name, self->_onLoaded);
        }
    };
    auto* row = new ClientConfigurationListRow(name, std::move(handlers));
    // A new row gets its look from the current state, so a selection set before the list opened
    // shows at once.
    row->setLook(_resolveContentBackgroundColor(index), index == _selectedIndex);
    return row;
}

void ClientConfigurationDialogs::_openList(QWidget* context, std::function<void()> onLoaded)
{
    if (!_pageShown())
        return;
    // Stored before the dialog is built, because the row handlers and the load button read it
    // later, when they start a load or a deletion.
    _onLoaded = std::move(onLoaded);
    auto self = shared_from_this();
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            self->_listDialog = &dialog;
            // Entries of an earlier list are removed first. The redraw needs position i here to be
            // the row of name i.
            self->_rows.clear();
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Netzwerkkonfiguration laden"),
                                            QSize(kDialogWidth, kListHeight));
            // The rows and the button reach this object weakly; the open list
            // holds it, so it answers them even when its caller kept no hold.
            QObject::connect(frame, &QObject::destroyed, [keep = self] { (void)keep; });
            frame->setBandEndOpacity(0.8);

            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("configurationBox"));
            box->setFixedWidth(kListBoxWidth);
            box->setStyleSheet(QStringLiteral("#configurationBox { background: white; border-radius: 7px; }"));
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setSpacing(0);
            if (self->_names.isEmpty()) {
                auto* empty = new QLabel(QStringLiteral("Keine Konfigurationen vorhanden"));
                empty->setObjectName(QStringLiteral("emptyText"));
                empty->setTextFormat(Qt::PlainText);
                empty->setAlignment(Qt::AlignCenter);
                empty->setFixedHeight(50);
                empty->setFont(Config::h6(Fonts::varelaFamily(), Qt::black, QFont::Bold).font);
                boxLayout->addWidget(empty);
            } else {
                auto* rows = new QWidget;
                auto* rowsLayout = new QVBoxLayout(rows);
                rowsLayout->setContentsMargins(0, 0, 0, 0);
                rowsLayout->setSpacing(0);
                for (int i = 0; i < self->_names.size(); ++i) {
                    ClientConfigurationListRow* row = self->_resolveListItem(i);
                    self->_rows << row;
                    rowsLayout->addWidget(row);
                }
                auto* scroll = new QScrollArea;
                scroll->setObjectName(QStringLiteral("configurationList"));
                scroll->setFrameShape(QFrame::NoFrame);
                // Lets the row container follow the width of the scroll area; with the horizontal
                // bar switched off, a wider one would be cut off.
                scroll->setWidgetResizable(true);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                scroll->setWidget(rows);
                // As high as the rows, scrolling when they do not fit.
                scroll->setMaximumHeight(self->_names.size() * kRowHeight);
                // At least six rows stay visible if there are that many. With 3 names both limits
                // are 150 pixels, so the box fits exactly; with 10 the height may range from 300
                // to 500 and the rest scrolls.
                scroll->setMinimumHeight(std::min<int>(self->_names.size(), 6) * kRowHeight);
                boxLayout->addWidget(scroll);
            }
            frame->addWidget(box, 1, Qt::AlignHCenter | Qt::AlignTop);

            std::weak_ptr<ClientConfigurationDialogs> weak = self;
            QPushButton* button = frame->addButton(self->_names.isEmpty() ? QStringLiteral("Ok") : QStringLiteral("Laden"), [weak] {
                if (auto s = weak.lock())
                    guarded("Loading the selected configuration", [&] { s->_loadSelected(); });
            });
            self->_loadButton = button;
            // Comes after the button is stored, since this call also gives the button its first
            // colour, grey while nothing is selected.
            self->_redrawList();
            return frame;
        },
        context, dialogOptions());
}

void ClientConfigurationDialogs::_redrawList()
{
    for (int i = 0; i < _rows.size(); ++i) {
        // A row pointer is null once its dialog has been destroyed, and a late redraw then skips
        // it.
        if (_rows[i])
            _rows[i]->setLook(_resolveContentBackgroundColor(i), i == _selectedIndex);
    }
    if (_loadButton) {
        // The same range test as in _loadSelected, so the button has the primary colour exactly
        // when a click would load something. It is only coloured, not disabled.
        const bool selected = _selectedIndex >= 0 && _selectedIndex < _names.size();
        styleFilledButton(_loadButton, selected ? Config::primaryColor() : unselectedButton());
    }
}

void ClientConfigurationDialogs::_loadSelected()
{
    // An empty list, no row selected, or a selection left beyond the end of
    // a shortened list: nothing to load.
    if (_selectedIndex < 0 || _selectedIndex >= _names.size())
        return;
    // Taken as a copy before the dialog closes, so the request does not depend on the list any
    // more.
    const QString name = _names.at(_selectedIndex);
    closeIfOpen(_listDialog);
    fetchAndLoadConfiguration(_page, name, _onLoaded);
}

QFuture<void> ClientConfigurationDialogs::fetchAndLoadConfiguration(QWidget* context, const QString& name,
                                                                    std::function<void()> onLoaded)
{
    // A page remembered from the list wins; the argument serves direct calls.
    if (!_page)
        _page = context;
    auto self = shared_from_this();
    log().info(QStringLiteral("Loading configuration '") + name + QStringLiteral("' from the server"));
    return QueryStorage::instance()
        .send(QueryStorage::loadConfiguration(name))
        .then(QCoreApplication::instance(), [self, name, onLoaded = std::move(onLoaded)](const GraphQLResult& result) {
            guarded("Loading a configuration", [&] {
                // Tested before anything else, so a reply that arrives after the page was left
                // changes neither the file nor the running settings.
                if (!self->_pageShown()) {
                    log().info(QStringLiteral("The settings were left before configuration '") + name
                               + QStringLiteral("' arrived; it is not applied"));
                    return;
                }
                if (!result.ok()) {
                    log().warning(QStringLiteral("Could not load configuration '") + name + QStringLiteral("': ")
                                  + result.error->message);
                    self->_cannotSaveConfig(self->_page, errorText(result));
                    return;
                }
                const QJsonValue value =
                    result.data ? result.data->value(QStringLiteral("loadClientConfiguration")) : QJsonValue();
                // Covers missing data, a missing field and null alike. An empty string passes this
                // test and is judged by the check below.
                if (!value.isString()) {
                    log().warning(QStringLiteral("Configuration '") + name + QStringLiteral("' came without content"));
                    self->_cannotSaveConfig(self->_page, unreadableReplyText());
                    return;
                }
                const QString content = value.toString();
                // The check runs before the write, so a refused configuration leaves the local
                // file untouched. The key and the reason go to the log, the message to the user.
                if (const auto problem = ClientConfigurationRules::checkLoaded(content)) {
                    log().warning(QStringLiteral("Refusing configuration '") + name + QStringLiteral("'")
                                  + (problem->key.isEmpty() ? QString() : QStringLiteral(" (key ") + problem->key + QStringLiteral(")"))
                                  + QStringLiteral(": ") + problem->reason);
                    self->_cannotSaveConfig(self->_page, problem->message);
                    return;
                }
                // A relative configuration path is resolved against the working directory; an
                // absolute one comes back unchanged.
                const QString path = QDir::current().absoluteFilePath(Config::configPath());
                QString error;
                // Creates missing parent directories. Its result is not looked at; a directory
                // that is still missing shows up as a failed write.
                QDir().mkpath(QFileInfo(path).absolutePath());
                if (!AtomicFile::write(path, content.toLatin1(), std::nullopt, &error)) {
                    log().warning(QStringLiteral("Could not write configuration '") + name + QStringLiteral("': ") + error);
                    self->_cannotSaveConfig(self->_page, QStringLiteral("Die Konfigurationsdatei konnte nicht "
                                                                        "geschrieben werden. Die Konfiguration wurde "
                                                                        "nicht geladen."));
                    return;
                }
                try {
                    // Needs the file written above, as the settings are read back from it. A
                    // ConfigError gets a notice of its own; other exceptions reach the surrounding
                    // guard and are just logged.
                    Config::reloadConfig();
                } catch (const ConfigError& e) {
                    log().warning(QStringLiteral("Could not apply configuration '") + name + QStringLiteral("': ")
                                  + QString::fromUtf8(e.what()));
                    self->_cannotSaveConfig(self->_page, QStringLiteral("Die Konfigurationsdatei konnte nicht "
                                                                        "gelesen werden."));
                    return;
                }
                log().info(QStringLiteral("Loaded configuration '") + name + QStringLiteral("'"));
                // Runs last, so the callback finds the new settings in place. The test is needed
                // because calling an empty std::function throws.
                if (onLoaded)
                    onLoaded();
            });
        });
}

// --- deleting

void ClientConfigurationDialogs::_requestDelete(QWidget* context, const QString& name, std::function<void()> onLoaded)
{
    // No visible page means no question, and so no deletion.
    if (!_pageShown())
        return;
    auto self = shared_from_this();
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self, name, onLoaded](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Netzwerkkonfiguration löschen"), QSize(600, 0));
            frame->setTitleStyle(Config::h5(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->setBandEndOpacity(0.8);
            addIconText(frame, QStringLiteral("question_mark"), redAccent(),
                        QStringLiteral("Soll die Konfiguration wirklich gelöscht werden?"),
                        Config::p(QStringLiteral("OpenSans"), redAccent()), 15);
            frame->addStretch();
            QPointer<AnimatedDialog> d(&dialog);
            QPushButton* button = frame->addButton(QStringLiteral("Wirklich löschen"), [self, d, name, onLoaded] {
                guarded("Deleting a configuration", [&] {
                    closeIfOpen(d);
                    log().info(QStringLiteral("Deleting configuration '") + name + QStringLiteral("' on the server"));
                    QueryStorage::instance()
                        .send(QueryStorage::deleteConfiguration(name))
                        .then(QCoreApplication::instance(), [self, onLoaded](const GraphQLResult& result) {
                            guarded("Deleting a configuration", [&] {
                                // As with replacing, only an explicit true counts as deleted.
                                if (result.ok() && result.data
                                    && result.data->value(QStringLiteral("deleteClientConfiguration")).toBool(false)) {
                                    // The names are fetched again instead of removing one locally,
                                    // so the reopened list shows what the server now holds. If the
                                    // page was left meanwhile, the deletion stands and no list
                                    // opens.
                                    if (self->_pageShown())
                                        self->loadAllConfigurations(self->_page, onLoaded);
                                    return;
                                }
                                const QString text = errorText(result);
                                log().warning(QStringLiteral("The server did not delete the configuration")
                                              + (text.isEmpty() ? QString() : QStringLiteral(": ") + text));
                                // Uses the server's own text where there is one and the fixed
                                // refusal text otherwise.
                                self->_cannotSaveConfig(self->_page, text.isEmpty() ? deleteRefusedText() : text);
                            });
                        });
                });
            });
            // Applied after addButton so that the red replaces the style the button came with.
            styleFilledButton(button, materialRed());
            frame->setFocusProxy(button);
            return frame;
        },
        context ? context : _page.data(), dialogOptions());
}

// --- the error notice

void ClientConfigurationDialogs::_cannotSaveConfig(QWidget* context, const QString& error)
{
    // Shared by the save, load and delete flows. When the page is gone the failure is left to the
    // log lines of the callers.
    if (!_pageShown())
        return;
    auto self = shared_from_this();
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self, error](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Konfiguration konnte nicht gespeichert werden"),
                                            QSize(kDialogWidth, kNoticeHeight));
            addIconText(frame, QStringLiteral("info_outline"), Config::primaryColor(), error, Config::h6(), 25);
            frame->addStretch();
            QPointer<AnimatedDialog> d(&dialog);
            QPushButton* ok = frame->addButton(QStringLiteral("Ok"), [self, d] {
                guarded("Storing a configuration again", [&] {
                    // Only the save flow has a name to try again with; the
                    // loading and deleting flows close with the close button.
                    if (self->_nameController.text().isEmpty())
                        return;
                    closeIfOpen(d);
                    // Runs the whole save again under the same name: the file is rewritten and the
                    // text taken anew from the current settings, so a cause that has gone away no
                    // longer matters. A further failure opens this notice again.
                    self->readAndSaveConfiguration(self->_page);
                });
            });
            frame->setFocusProxy(ok);
            return frame;
        },
        context ? context : _page.data(), dialogOptions());
}
