#include "frontend/pages/dicom/SilentManager.h"

#include "frontend/pages/ModuleEntry.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/ModulePlaceholder.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QFuture>

SilentManager::SilentManager(AnimatedDialog& dialog, int deviceIndex, QWidget* parent)
    : PelvaneDialog(dialog, title(), QSize(600, 0), parent),
      _deviceIndex(deviceIndex),
      _currentPatient(ModuleEntry::currentPatient())
{
    setObjectName(QStringLiteral("silentManager"));
    const Config& config = Config::instance();
    QString device = QStringLiteral("Gerät: Nr. ") + QString::number(deviceIndex);
    if (config.silent_deviceindex == deviceIndex && !config.silent_devicename.isEmpty())
        device = QStringLiteral("Gerät: ") + config.silent_devicename + QStringLiteral(" (Nr. ")
                 + QString::number(deviceIndex) + QLatin1Char(')');
    addText(device)->setObjectName(QStringLiteral("device"));
    addText(_currentPatient ? QStringLiteral("Patient: ") + ModuleEntry::describePatient(*_currentPatient)
                            : ModulePlaceholder::noPatientText())
        ->setObjectName(QStringLiteral("patient"));
    addIconText(QStringLiteral("info"), Config::primaryColor(), 30, ModulePlaceholder::notAvailableText())
        ->setObjectName(QStringLiteral("notAvailable"));
    QPointer<AnimatedDialog> d(&dialog);
    addButton(QStringLiteral("OK"), [d] {
        if (d)
            d->closeDialog();
    })->setObjectName(QStringLiteral("ok"));
}

QFuture<QVariant> SilentManager::show(QWidget* context, int deviceIndex)
{
    if (!ModuleEntry::requirePatient(context, QStringLiteral("DICOM Silent Mode")))
        return QtFuture::makeReadyFuture(QVariant());
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [deviceIndex](AnimatedDialog& dialog) -> QWidget* { return new SilentManager(dialog, deviceIndex); }, context,
        {.barrierDismissible = true, .duration = Duration});
}
