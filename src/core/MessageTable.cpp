/*
 * Holds the current text of every message key. The texts are seeded from a compiled-in table of
 * key and UTF-8 text pairs, which is turned into a hash once and shared by every MessageTable and
 * by resetToDefaults. Lookups and replacements only touch keys of that table, and formatMessage
 * fills the placeholders of a looked-up text.
 */
#include "core/MessageTable.h"

namespace stowline::core {

namespace {
struct BuiltInMessage {
    const char* key;
    const char* text;
};

const BuiltInMessage kBuiltInMessages[] = {
#include "core/MessageTable.inc"
};

const QHash<QString, QString>& builtInTexts() {
    // A function-local static, so the hash is built on first use. A key repeated in the table
    // keeps its last text here, while keys() would list it twice.
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> result;
        for (const BuiltInMessage& message : kBuiltInMessages)
            result.insert(QString::fromLatin1(message.key), QString::fromUtf8(message.text));
        return result;
    }();
    return texts;
}
} // namespace

MessageTable::MessageTable() : texts_(builtInTexts()) {}

QString MessageTable::text(QStringView key) const {
    const auto found = texts_.constFind(key.toString());
    Q_ASSERT_X(found != texts_.constEnd(), "MessageTable::text", "unknown message key");
    // When assertions are off, the key itself is returned, so a mistyped key shows up on screen
    // instead of stopping the program.
    return found != texts_.constEnd() ? *found : key.toString();
}

bool MessageTable::replace(QStringView key, const QString& text) {
    const auto found = texts_.find(key.toString());
    if (found == texts_.end())
        return false;
    *found = text;
    return true;
}

void MessageTable::resetToDefaults() {
    texts_ = builtInTexts();
}

const QStringList& MessageTable::keys() {
    static const QStringList ordered = [] {
        QStringList result;
        for (const BuiltInMessage& message : kBuiltInMessages)
            result << QString::fromLatin1(message.key);
        return result;
    }();
    return ordered;
}

QString MessageTable::defaultText(QStringView key) {
    return builtInTexts().value(key.toString());
}

// Example: "%s: %d%%" with {"a", "5"} gives "a: 5%". "%s %s" with {"x"} gives "x %s", a lone
// trailing "%" is kept, and extra values are ignored.
QString formatMessage(const QString& pattern, std::initializer_list<QString> values) {
    QString result;
    auto value = values.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (c == QLatin1Char('%') && next == QLatin1Char('%')) {
            result += c;
            ++i;
        } else if (c == QLatin1Char('%') &&
                   (next == QLatin1Char('s') || next == QLatin1Char('d')) &&
                   value != values.end()) {
            result += *value++;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString fileReadError(const MessageTable& messages, const QString& path, const QString& reason) {
    return errorMessage(formatMessage(messages.text(u"filecannotread"), {path, reason}));
}

} // namespace stowline::core
