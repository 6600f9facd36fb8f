#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The result lines of one GDT result, in the order they are written: the
// title and description (6220), the table lines (6228) and four lines per
// attached file (6302 number, 6303 format, 6304 description, 6305 path).
class ResultSet {
public:
    ResultSet(const QString& title, const std::optional<QString>& description,
              const QStringList& tableLines, const QStringList& attachedFiles);

    QStringList lines;
    // Why the set cannot be written, one text per refused value.
    QStringList errors;
    // The absolute paths of attached files that are not in `lines`: a path
    // longer than field 6305 holds would be cut to a name of another (or no)
    // file, so that attachment's four lines are left out and the result is
    // written without it. The attachments that are written are numbered
    // 1, 2, ... without gaps.
    QStringList omittedAttachments;

    bool isValid() const { return errors.isEmpty(); }

    // Title of a result: the record text, followed by ":" (when the record is
    // not empty), a blank and the category when the category is used.
    static QString composeTitle(const QString& record, bool usingCategory, const QString& categoryName);
    // Description of a result: "Befundkommentar: " and the comment, when
    // comments are used and there is one.
    static std::optional<QString> composeDescription(bool usingCommentary, const QString& comment);
};
