#pragma once

// An independent check of GDT bytes as the practice management system reads
// them. Deliberately written without any of the client's GDT classes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

// Fields of the checked bytes, in file order: field id and raw content.
struct CheckedGDTField {
    QByteArray id;
    QByteArray content;
};

// Checks that the bytes are a sequence of CR LF terminated lines, that each
// line's three length digits give the line's size with CR LF, that the second
// line is 8100 with the size of the whole file, that 9206 holds the expected
// code, and that every byte is valid in that character set (no control bytes,
// only 7-bit bytes under code 1, no undefined byte of code page 1252 under
// code 3). `fields` receives the fields when given.
inline ::testing::AssertionResult checkGDTBytes(const QByteArray& bytes, char expectedCode,
                                                QList<CheckedGDTField>* fields = nullptr)
{
    QList<CheckedGDTField> found;
    if (bytes.isEmpty())
        return ::testing::AssertionFailure() << "empty file";
    if (!bytes.endsWith("\r\n"))
        return ::testing::AssertionFailure() << "file does not end with CR LF";

    qsizetype start = 0;
    int lineNo = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", start);
        const QByteArray line = bytes.mid(start, end - start);
        ++lineNo;
        if (line.size() < 7)
            return ::testing::AssertionFailure() << "line " << lineNo << " shorter than 7 bytes";
        for (int i = 0; i < 7; ++i)
            if (line[i] < '0' || line[i] > '9')
                return ::testing::AssertionFailure() << "line " << lineNo << " does not start with 7 digits";
        const int declared = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (declared != line.size() + 2)
            return ::testing::AssertionFailure() << "line " << lineNo << " declares " << declared
                                                 << " bytes but has " << line.size() + 2;
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F)
                return ::testing::AssertionFailure() << "control byte " << int(u) << " in line " << lineNo;
            if (expectedCode == '1' && u > 0x7F)
                return ::testing::AssertionFailure() << "byte " << int(u) << " in line " << lineNo
                                                     << " is not 7-bit ASCII";
            if (expectedCode == '3' && (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D))
                return ::testing::AssertionFailure() << "byte " << int(u) << " in line " << lineNo
                                                     << " is undefined in code page 1252";
        }
        found.append({line.mid(3, 4), line.mid(7)});
        start = end + 2;
    }

    if (found.size() < 2 || found.at(1).id != "8100")
        return ::testing::AssertionFailure() << "second line is not 8100";
    if (found.at(1).content.size() != 5 || found.at(1).content.toLongLong() != bytes.size())
        return ::testing::AssertionFailure() << "8100 holds " << found.at(1).content.constData()
                                             << " but the file has " << bytes.size() << " bytes";
    int charsetLines = 0;
    for (const CheckedGDTField& field : found) {
        if (field.id != "9206")
            continue;
        ++charsetLines;
        if (field.content != QByteArray(1, expectedCode))
            return ::testing::AssertionFailure() << "9206 holds " << field.content.constData() << ", expected "
                                                 << expectedCode;
    }
    if (charsetLines != 1)
        return ::testing::AssertionFailure() << charsetLines << " lines 9206";
    if (fields)
        *fields = found;
    return ::testing::AssertionSuccess();
}

// The contents of every field with that id.
inline QList<QByteArray> contentsOf(const QList<CheckedGDTField>& fields, const QByteArray& id)
{
    QList<QByteArray> result;
    for (const CheckedGDTField& field : fields)
        if (field.id == id)
            result.append(field.content);
    return result;
}
