#pragma once

#include <QByteArray>
#include <QString>

// Names that came from the host (microscopes, slides, jobs) are kept as the bytes they came as:
// those bytes, and nothing re-encoded from them, go back on the wire (Url::value). They are
// shown decoded: as UTF-8 where they are valid UTF-8, else as Latin-1. Text the user typed goes
// out as its UTF-8 form.
namespace HostBytes {
QString shown(const QByteArray& bytes);
QString shown(const char* data, qsizetype size);

// A host's reply quoted in a message: the text up to its first NUL, decoded as by shown(), each
// run of white space one blank and trimmed, any other character that is not printable a '?',
// and at most maxChars characters, followed by "..." where more was cut. Only the bytes that
// can make up maxChars characters are decoded.
QString quoted(const char* data, qsizetype size, int maxChars);
}
