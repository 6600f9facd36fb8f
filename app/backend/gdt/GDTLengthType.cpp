/*
 * Cuts content on the right and pads it on the left: with {4, true}, "12345" becomes "1234" and
 * "7" becomes "0007".
 */
#include "backend/gdt/GDTLengthType.h"

QString GDTLengthType::adjustLength(const QString& content) const
{
    if (length < 0)
        return content;
    if (content.size() > length)
        return content.left(length);
    if (exact && content.size() < length)
        return QString(length - content.size(), QLatin1Char('0')) + content;
    return content;
}
