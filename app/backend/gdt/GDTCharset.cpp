/*
 * Converts between QString and the bytes of the three GDT character sets. ASCII is checked and
 * copied character by character, while the two code pages pass through UTF-8 and iconvConvert().
 * Encoding is strict: one character without a counterpart makes the whole text fail, and
 * firstUnencodable() then finds it for the message. Decoding is more lenient and puts U+FFFD in
 * place of certain bytes, so that the rest of the text survives.
 */
#include "backend/gdt/GDTCharset.h"

#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

// glibc's names of the two code pages.
static const char* iconvName(int code)
{
    // The callers handle code 1 before they get here, so a code other than 2 means 3.
    return code == 2 ? "CP437" : "WINDOWS-1252";
}

// The five bytes that code page 1252 does not define.
static bool isUndefinedIn1252(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Converts the whole input with iconv, without any transliteration. None when
// the converter is missing or a sequence cannot be converted.
static std::optional<QByteArray> iconvConvert(const char* to, const char* from, const QByteArray& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray output;
    // A byte of either code page needs at most 3 bytes in UTF-8, so this usually suffices; the
    // added 16 keeps the buffer from being empty for empty input.
    output.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* out = output.data();
    size_t outLeft = static_cast<size_t>(output.size());
    bool ok = true;
    while (inLeft > 0) {
        // iconv moves both pointers and lowers both counts as it converts, so a further round
        // continues where the last one stopped.
        if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                // resize() may move the buffer, which would leave `out` dangling; the offset is
                // kept and the pointer rebuilt from it.
                const qsizetype used = out - output.data();
                output.resize(output.size() * 2);
                out = output.data() + used;
                outLeft = static_cast<size_t>(output.size() - used);
                continue;
            }
            ok = false; // EILSEQ or EINVAL
            break;
        }
    }
    // A call without input lets iconv write whatever a stateful encoding still needs at its end,
    // and can itself fail.
    if (ok && iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        ok = false;
    const qsizetype used = out - output.data();
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    output.resize(used);
    return output;
}

const GDTCharset& GDTCharset::getCharset(int code)
{
    switch (code) {
    case 2: return IBM437;
    case 3: return Windows_1252;
    default: return US_ASCII;
    }
}

const GDTCharset& GDTCharset::fromCodeText(const QString& code)
{
    bool ok = false;
    // Blanks around the number are accepted here, so " 3 " gives Windows_1252, whereas find()
    // compares exactly and returns none for it.
    const int number = code.trimmed().toInt(&ok);
    return getCharset(ok ? number : 1);
}

std::optional<GDTCharset> GDTCharset::find(const QString& code)
{
    if (code == QLatin1String("1"))
        return US_ASCII;
    if (code == QLatin1String("2"))
        return IBM437;
    if (code == QLatin1String("3"))
        return Windows_1252;
    return std::nullopt;
}

QString GDTCharset::firstUnencodable(const QString& text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString one = text.mid(i, pair ? 2 : 1);
        // A lone surrogate belongs to no character and toUtf8() would change it into "?", which
        // converts without complaint; it is reported before that can happen.
        if (one.at(0).isSurrogate() && !(pair && one.at(1).isLowSurrogate()))
            return QString(one.at(0));
        if (code == 1 ? one.at(0).unicode() > 0x7F : !iconvConvert(iconvName(code), "UTF-8", one.toUtf8()))
            return one;
        // The low half was already tested with its high half and must not be seen alone in the
        // next round.
        if (pair)
            ++i;
    }
    return QString();
}

std::optional<QByteArray> GDTCharset::encode(const QString& text, QString* error) const
{
    std::optional<QByteArray> result;
    if (code == 1) {
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() <= 0x7F;
        if (ascii)
            result = text.toLatin1();
    } else {
        // Lone surrogates would be turned into "?" by toUtf8(); refuse them.
        bool wellFormed = true;
        for (qsizetype i = 0; i < text.size() && wellFormed; ++i) {
            const QChar c = text.at(i);
            // A high surrogate consumes the next unit through ++i; if that is missing or no low
            // surrogate, the text is refused.
            if (c.isHighSurrogate())
                wellFormed = i + 1 < text.size() && text.at(++i).isLowSurrogate();
            else if (c.isLowSurrogate())
                wellFormed = false;
        }
        if (wellFormed)
            result = iconvConvert(iconvName(code), "UTF-8", text.toUtf8());
    }
    if (!result && error) {
        // toUcs4() joins a surrogate pair into one code point, and the number is filled to four
        // digits: "ä" in US-ASCII is reported as U+00E4.
        const QString bad = firstUnencodable(text);
        *error = QStringLiteral("character \"%1\" (U+%2) cannot be encoded in %3")
                     .arg(bad, bad.isEmpty() ? QStringLiteral("?")
                                             : QString::number(bad.toUcs4().value(0), 16).toUpper().rightJustified(4, QLatin1Char('0')),
                          QString::fromLatin1(name));
    }
    return result;
}

std::optional<QString> GDTCharset::decode(const QByteArray& bytes) const
{
    if (code == 1) {
        QString text;
        text.reserve(bytes.size());
        for (char b : bytes) {
            // char may be signed, so a byte such as 0xE4 could be negative and slip past the
            // comparison with 0x7F.
            const auto u = static_cast<unsigned char>(b);
            text.append(u > 0x7F ? QChar(QChar::ReplacementCharacter) : QChar(u));
        }
        return text;
    }
    if (code == 3) {
        // Code page 1252 leaves five bytes undefined and glibc's table refuses
        // them. Like a high byte under code 1 they become U+FFFD, so a request
        // with a stray byte still names its patient.
        QString text;
        qsizetype start = 0;
        // The loop runs one step past the end so that the piece after the last undefined byte is
        // converted too. For the bytes 41 81 42 it converts "A" at index 1, adds U+FFFD, and
        // converts "B" at index 3.
        for (qsizetype i = 0; i <= bytes.size(); ++i) {
            if (i < bytes.size() && !isUndefinedIn1252(static_cast<unsigned char>(bytes.at(i))))
                continue;
            const std::optional<QByteArray> utf8 = iconvConvert("UTF-8", iconvName(code), bytes.mid(start, i - start));
            if (!utf8)
                return std::nullopt;
            text += QString::fromUtf8(*utf8);
            if (i < bytes.size())
                text += QChar(QChar::ReplacementCharacter);
            start = i + 1;
        }
        return text;
    }
    const std::optional<QByteArray> utf8 = iconvConvert("UTF-8", iconvName(code), bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

std::optional<QString> GDTCharset::decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Assigning to a QString runs the conversion; hasError() has nothing to report before that.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
