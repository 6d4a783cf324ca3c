#include "app/design/Color.hpp"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

namespace sentrel {
namespace {

bool isLetterMarkOrDigit(char32_t codePoint) {
    return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

// The code point starting at `index`; an unpaired surrogate stands for itself.
char32_t codePointAt(QStringView text, qsizetype index, qsizetype& length) {
    const QChar first = text[index];
    if (first.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(first, text[index + 1]);
    }
    length = 1;
    return first.unicode();
}

// The code point ending just before `end`.
char32_t codePointBefore(QStringView text, qsizetype end, qsizetype& length) {
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(text[end - 2], last);
    }
    length = 1;
    return last.unicode();
}

QStringView trimToLettersAndDigits(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    qsizetype length = 0;
    while (begin < end && !isLetterMarkOrDigit(codePointAt(text, begin, length)))
        begin += length;
    while (end > begin && !isLetterMarkOrDigit(codePointBefore(text, end, length)))
        end -= length;
    return text.sliced(begin, end - begin);
}

qsizetype graphemeCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads a hexadecimal number from the start, after an optional "0x"/"0X"; nothing readable is 0.
// Saturates instead of wrapping, although six characters never hold more than 24 bits.
quint64 scanHex(QStringView text) {
    qsizetype i = 0;
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') &&
        hexDigitValue(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        if (value > (~quint64{0} >> 4))
            return ~quint64{0};
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

}  // namespace

QColor colorFromHex(QStringView text) {
    const QStringView trimmed = trimToLettersAndDigits(text);
    // The length that counts is the trimmed text's, not the number of digits read: "12345G"
    // is six characters and gives 0x012345.
    if (graphemeCount(trimmed) != 6)
        return QColor::fromRgbF(0, 0, 0, 1);
    const quint64 value = scanHex(trimmed);
    const auto channel = [value](int shift) {
        return static_cast<float>((value >> shift) & 0xFF) / 255.0f;
    };
    return QColor::fromRgbF(channel(16), channel(8), channel(0), 1);
}

QColor withOpacity(const QColor& color, qreal opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return result;
}

}  // namespace sentrel
