#include "HostBytes.h"

#include <QList>
#include <QStringDecoder>

#include <cstring>

QString HostBytes::shown(const char* data, qsizetype size)
{
    if (size <= 0)
        return QString();
    // A leading byte-order mark is part of the name, so it is kept rather than skipped.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(data, size));
    if (utf8.hasError())
        return QString::fromLatin1(data, size);
    return text;
}

QString HostBytes::shown(const QByteArray& bytes)
{
    return shown(bytes.constData(), bytes.size());
}

QString HostBytes::quoted(const char* data, qsizetype size, int maxChars)
{
    if (!data || size <= 0 || maxChars <= 0)
        return QString();
    if (const void* nul = std::memchr(data, '\0', size_t(size)))
        size = static_cast<const char*>(nul) - data;
    // Four bytes at most per character (one more character shows that there is more); the cut
    // falls on a UTF-8 character boundary.
    bool more = false;
    const qsizetype limit = (qsizetype(maxChars) + 1) * 4;
    if (size > limit) {
        more = true;
        size = limit;
        while (size > 0 && (uchar(data[size]) & 0xC0) == 0x80)
            --size;
    }
    QString out;
    int chars = 0;
    bool blank = false;
    for (const uint u : shown(data, size).toUcs4()) {
        const char32_t c = u;
        if (QChar::isSpace(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (chars + int(blank) + 1 > maxChars) {
            more = true;
            break;
        }
        if (blank) {
            out += QLatin1Char(' ');
            ++chars;
            blank = false;
        }
        if (QChar::isPrint(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('?');
        ++chars;
    }
    if (more)
        out += QStringLiteral("...");
    return out;
}
