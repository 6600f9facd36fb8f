#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The character sets of field 9206. Code 1 is 7-bit ASCII, code 2 IBM code
// page 437 and code 3 Windows code page 1252; the conversion of the two code
// pages goes through iconv.
class GDTCharset {
public:
    const char* name;
    int code;

    static const GDTCharset US_ASCII;
    static const GDTCharset IBM437;
    static const GDTCharset Windows_1252;

    // The member with that code; US_ASCII for any other code.
    static const GDTCharset& getCharset(int code);
    // The member of a code given as text ("1", "2", "3"); a text that is not
    // a number counts as 1.
    static const GDTCharset& fromCodeText(const QString& code);
    // The member of a code given as text, or none when the text names no
    // member.
    static std::optional<GDTCharset> find(const QString& code);

    QString codeText() const { return QString::number(code); }

    // The text in this character set. None when a character cannot be
    // encoded; `error` then names it.
    std::optional<QByteArray> encode(const QString& text, QString* error = nullptr) const;
    // The first character (a surrogate pair counts as one) that this
    // character set cannot encode; empty when there is none.
    QString firstUnencodable(const QString& text) const;
    // The bytes as text. ASCII turns bytes above 127 into U+FFFD, code page
    // 1252 the five bytes it does not define (0x81, 0x8D, 0x8F, 0x90, 0x9D).
    // None only when the converter is missing.
    std::optional<QString> decode(const QByteArray& bytes) const;
    // Strict UTF-8: none for a malformed sequence.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);

    constexpr bool operator==(const GDTCharset& other) const { return code == other.code; }
};

inline constexpr GDTCharset GDTCharset::US_ASCII{"US-ASCII", 1};
inline constexpr GDTCharset GDTCharset::IBM437{"IBM437", 2};
inline constexpr GDTCharset GDTCharset::Windows_1252{"windows-1252", 3};
