/*
 * Gives a transition type its name as text, prefixed with "DialogTransitionType.".
 */
#include "helpers/DialogTransitionType.h"

QString dialogTransitionTypeName(DialogTransitionType type)
{
    // Stays in place for a value outside the named members, which matches
    // DialogTransition::frame(), where such a value fades.
    const char* name = "fade";
    // Without a default branch, compilers that warn about unhandled enumerators point here when a
    // member is added. Its name has to be entered by hand, or it would be reported as "fade".
    switch (type) {
    case DialogTransitionType::fade: name = "fade"; break;
    case DialogTransitionType::slideFromRight: name = "slideFromRight"; break;
    case DialogTransitionType::slideFromLeft: name = "slideFromLeft"; break;
    case DialogTransitionType::slideFromRightFade: name = "slideFromRightFade"; break;
    case DialogTransitionType::slideFromLeftFade: name = "slideFromLeftFade"; break;
    case DialogTransitionType::slideFromTop: name = "slideFromTop"; break;
    case DialogTransitionType::slideFromTopFade: name = "slideFromTopFade"; break;
    case DialogTransitionType::slideFromBottom: name = "slideFromBottom"; break;
    case DialogTransitionType::slideFromBottomFade: name = "slideFromBottomFade"; break;
    case DialogTransitionType::scale: name = "scale"; break;
    case DialogTransitionType::fadeScale: name = "fadeScale"; break;
    case DialogTransitionType::scaleRotate: name = "scaleRotate"; break;
    case DialogTransitionType::rotate: name = "rotate"; break;
    case DialogTransitionType::fadeRotate: name = "fadeRotate"; break;
    case DialogTransitionType::size: name = "size"; break;
    case DialogTransitionType::sizeFade: name = "sizeFade"; break;
    case DialogTransitionType::none: name = "none"; break;
    }
    // `name` points to a string literal on every path, so it is never null here.
    return QStringLiteral("DialogTransitionType.") + QLatin1String(name);
}
