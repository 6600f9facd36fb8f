#pragma once

#include <QString>

// How the content of a GDT field is fitted to the field: a length N and
// whether the content must have exactly N characters. N = -1 leaves the
// content as it is.
class GDTLengthType {
public:
    int length;
    bool exact;

    static const GDTLengthType variableLength;
    static const GDTLengthType upTo6;
    static const GDTLengthType upTo8;
    static const GDTLengthType upTo10;
    static const GDTLengthType upTo28;
    static const GDTLengthType upTo60;
    static const GDTLengthType exactly1;
    static const GDTLengthType exactly4;
    static const GDTLengthType exactly5;
    static const GDTLengthType exactly6;
    static const GDTLengthType exactly8;

    // Exact: shorter content gets leading "0" up to N, longer content is cut
    // to its first N characters. Not exact: longer content is cut to N.
    QString adjustLength(const QString& content) const;

    // True when adjustLength would cut the content.
    bool wouldCut(const QString& content) const { return length >= 0 && content.size() > length; }

    constexpr bool operator==(const GDTLengthType& other) const
    {
        return length == other.length && exact == other.exact;
    }
};

inline constexpr GDTLengthType GDTLengthType::variableLength{-1, false};
inline constexpr GDTLengthType GDTLengthType::upTo6{6, false};
inline constexpr GDTLengthType GDTLengthType::upTo8{8, false};
inline constexpr GDTLengthType GDTLengthType::upTo10{10, false};
inline constexpr GDTLengthType GDTLengthType::upTo28{28, false};
inline constexpr GDTLengthType GDTLengthType::upTo60{60, false};
inline constexpr GDTLengthType GDTLengthType::exactly1{1, true};
inline constexpr GDTLengthType GDTLengthType::exactly4{4, true};
inline constexpr GDTLengthType GDTLengthType::exactly5{5, true};
inline constexpr GDTLengthType GDTLengthType::exactly6{6, true};
inline constexpr GDTLengthType GDTLengthType::exactly8{8, true};
