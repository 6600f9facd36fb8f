/*
 * Plain text rules, without state or file access, that turn a file name or path into an item name,
 * an extension and a yes or no for DICOM, with separate rules for picked and found files.
 */
#include "frontend/pages/importmanager/ImportNameRule.h"

QString ImportNameRule::getPureFileName(const QString& fileName)
{
    QString text = fileName;
    text.remove(QLatin1Char(' '));
    text.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    text.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    text.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return text;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('\\'));
    // Without a backslash lastIndexOf gives -1, so start is 0 and the whole text counts.
    const qsizetype start = slash + 1;
    // "Rö 1.v2.dcm" is "Roe1.v2.dcm" by now: the last dot is at 7, start is 0, and the result is
    // "Roe1.v2".
    if (dot > start)
        return text.mid(start, dot - start);
    // Nothing between the last backslash and the last dot.
    QString rest = text.mid(start);
    rest.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!rest.isEmpty())
        return rest;
    // Reached when the text ends in a backslash: "a.b\" becomes "a_b_".
    text.replace(QLatin1Char('.'), QLatin1Char('_'));
    text.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return text;
}

QString ImportNameRule::pickedExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QString ImportNameRule::baseName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ImportNameRule::getExtensionFromName(const QString& path)
{
    const QString name = baseName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0), so ".profile" gives an empty text and
    // "a.tar.GZ" gives "gz".
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

bool ImportNameRule::isPickedDicom(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The dot is required here: a picked file named just "dcm" is not DICOM, although
    // pickedExtension returns "dcm" for it.
    return dot >= 0 && fileName.mid(dot + 1).toLower() == QStringLiteral("dcm");
}

bool ImportNameRule::isFoundDicom(const QString& path)
{
    return path.toLower().endsWith(QStringLiteral("dcm"));
}
