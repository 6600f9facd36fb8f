#pragma once

#include "backend/Patient.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The stand-in content of a module page whose screen is not part of this
// version: the module's name, its details (device, category), the current
// patient, the line "Dieses Modul ist in dieser Version noch nicht
// verfügbar." and a button that closes the page. All texts are plain text.
class ModulePlaceholder : public QWidget {
    Q_OBJECT
public:
    ModulePlaceholder(const QString& module, std::function<void()> onClose, QWidget* parent = nullptr);

    void setModule(const QString& module);
    void setDetails(const QStringList& lines);
    void setPatient(const std::optional<Patient>& patient);

    QLabel* moduleLabel() const { return _module; }
    QLabel* detailsLabel() const { return _details; }
    QLabel* patientLabel() const { return _patient; }
    QLabel* notAvailableLabel() const { return _notAvailable; }
    QPushButton* closeButton() const { return _close; }

    static QString notAvailableText() { return QStringLiteral("Dieses Modul ist in dieser Version noch nicht verfügbar."); }
    static QString closeText() { return QStringLiteral("Zurück zum Patienten"); }
    static QString noPatientText() { return QStringLiteral("Kein Patient geöffnet"); }

private:
    QLabel* _module = nullptr;
    QLabel* _details = nullptr;
    QLabel* _patient = nullptr;
    QLabel* _notAvailable = nullptr;
    QPushButton* _close = nullptr;
};
