#include "platform/JsonFile.h"

#include <QFile>
#include <QJsonParseError>
#include <QSet>
#include <QVector>

#include <cstring>

namespace platform {

namespace {

// The name of a member as the parser reads it: escapes decoded, UTF-8 decoded. text[*at] is
// the opening quote; *at ends after the closing one, or at the end of a string never closed.
QString memberName(const QByteArray &text, int *at)
{
    QString name;
    int run = ++*at; // the start of a run of plain bytes
    auto flush = [&](int end) {
        name += QString::fromUtf8(text.constData() + run, end - run);
    };
    while (*at < text.size()) {
        const char c = text.at(*at);
        if (c == '"') {
            flush(*at);
            ++*at;
            return name;
        }
        if (c != '\\') {
            ++*at;
            continue;
        }
        flush(*at);
        if (*at + 1 >= text.size())
            break;
        const char e = text.at(*at + 1);
        *at += 2;
        static const char escapes[] = "bfnrt";
        static const char meanings[] = "\b\f\n\r\t";
        const char *escape = e != '\0' ? std::strchr(escapes, e) : nullptr;
        if (e == 'u') {
            bool ok = false;
            const QByteArray digits = text.mid(*at, 4);
            const ushort unit = digits.toUShort(&ok, 16);
            if (ok && digits.size() == 4) {
                name += QChar(unit);
                *at += 4;
            }
        } else if (escape) {
            name += QLatin1Char(meanings[escape - escapes]);
        } else {
            name += QLatin1Char(e); // \" \\ \/ (others do not parse)
        }
        run = *at;
    }
    *at = text.size();
    return name;
}

// Whether an object of the text names a member twice. Text that is no JSON may give either
// answer: the parser refuses it anyway.
bool namesAMemberTwice(const QByteArray &text)
{
    struct Level
    {
        bool object = false;
        bool expectName = false;
        QSet<QString> names;
    };
    QVector<Level> levels;
    int at = 0;
    while (at < text.size()) {
        switch (text.at(at)) {
        case '{':
            levels.append(Level { true, true, {} });
            break;
        case '[':
            levels.append(Level {});
            break;
        case '}':
        case ']':
            if (!levels.isEmpty())
                levels.removeLast();
            break;
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectName = true;
            break;
        case ':':
            if (!levels.isEmpty())
                levels.last().expectName = false;
            break;
        case '"': {
            const QString name = memberName(text, &at);
            if (!levels.isEmpty() && levels.last().object && levels.last().expectName) {
                QSet<QString> &names = levels.last().names;
                if (names.contains(name))
                    return true;
                names.insert(name);
            }
            continue; // at is past the string
        }
        default:
            break;
        }
        ++at;
    }
    return false;
}

} // namespace

bool parseJsonDocument(const QByteArray &text, QJsonDocument *document)
{
    if (namesAMemberTwice(text))
        return false;
    QJsonParseError error;
    *document = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError;
}

bool readJsonObject(const QString &path, QJsonObject *object, bool *opened)
{
    if (opened)
        *opened = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (opened)
        *opened = true;
    // A setup on a stick may be anything named .info: no more than the bound is read.
    const QByteArray text = file.read(MaxJsonFileBytes + 1);
    QJsonDocument document;
    if (text.size() > MaxJsonFileBytes || !parseJsonDocument(text, &document)
        || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

} // namespace platform
