/*
 * Sorts a typed name into one of four outcomes through checks in a fixed order, where the first
 * one that applies decides.
 */
#include "frontend/pages/settings/GDTFileNameRule.h"

bool GDTFileNameRule::isPlainName(const QString& text)
{
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QChar(0));
}

GDTFileNameRule::Outcome GDTFileNameRule::judge(const QString& text)
{
    if (text.isEmpty())
        return Outcome::PutBack;
    // Precedes the ending check: "a/b.txt" gives NamesAFolder, not NoGdtEnding.
    if (!isPlainName(text))
        return Outcome::NamesAFolder;
    if (!text.toLower().endsWith(QLatin1String(".gdt")))
        return Outcome::NoGdtEnding;
    return Outcome::Store;
}
