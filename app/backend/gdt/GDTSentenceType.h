/*
 * Wraps the text of a sentence type so that it can be converted to a QString and compared by
 * content.
 */
#pragma once

#include <QString>

#include <cstring>

// Sentence types of field 8000 that the client writes.
class GDTSentenceType {
public:
    const char* text;

    static const GDTSentenceType testDataTransfer;

    QString toString() const { return QString::fromLatin1(text); }
    // Compares characters, not pointers; both texts must be null-terminated.
    bool operator==(const GDTSentenceType& other) const { return std::strcmp(text, other.text) == 0; }
};

inline constexpr GDTSentenceType GDTSentenceType::testDataTransfer{"6310"};
