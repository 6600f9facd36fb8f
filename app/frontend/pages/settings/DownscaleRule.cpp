/*
 * Converts between height texts such as "1080p" and numbers, and works out the pair of threshold
 * and target after a choice. The functions are pure: they take the current pair and return the
 * next one, which the caller must store.
 */
#include "frontend/pages/settings/DownscaleRule.h"

std::optional<qint64> DownscaleRule::height(const QString& choice)
{
    if (!choice.endsWith(QLatin1Char('p')))
        return std::nullopt;
    bool ok = false;
    // "1080p" gives 1080; "720" lacks the suffix, "p" leaves no digits and "-5p" is not positive,
    // so these give none.
    const qint64 value = choice.chopped(1).toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

DownscaleRule::Heights DownscaleRule::chooseFrom(const Heights& current, const QString& choice)
{
    const auto from = height(choice);
    if (!from)
        return current;
    // From {2160, 1440}, "1440p" gives {1440, 1080}; from {2160, 720} it keeps the 720. "2160p"
    // never touches the target.
    Heights next = current;
    if (*from == 1080)
        next.toHeight = 720;
    else if (*from == 1440 && next.toHeight == 1440)
        next.toHeight = 1080;
    next.fromHeight = *from;
    return next;
}

DownscaleRule::Heights DownscaleRule::chooseTo(const Heights& current, const QString& choice)
{
    const auto to = height(choice);
    if (!to)
        return current;
    return {current.fromHeight, *to};
}

QStringList DownscaleRule::toEntries(qint64 fromHeight)
{
    if (fromHeight == 1080)
        return {};
    if (fromHeight == 1440)
        return {QStringLiteral("720p"), QStringLiteral("1080p")};
    return {QStringLiteral("720p"), QStringLiteral("1080p"), QStringLiteral("1440p")};
}

std::optional<QString> DownscaleRule::fixedToText(qint64 fromHeight)
{
    if (fromHeight == 1080)
        return QStringLiteral("720p");
    return std::nullopt;
}
