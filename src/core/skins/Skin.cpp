/*
 * Reads and writes skin files as key=value lines, driven by one table that ties each key to a text
 * or a style member of tskin, so parsing and saving walk the same 18 entries in the same order.
 * Colour texts convert to and from RGB through a hexadecimal digit helper, and picture values
 * resolve to file paths below or outside the program folder.
 */
#include "core/skins/Skin.h"

#include "core/TextFiles.h"

#include <QDir>

namespace stowline::core {

namespace {
// Each entry sets exactly one of the two member pointers: text entries give the second element,
// style entries pass nullptr there and give the third. parseSkin and skinLines choose their branch
// by whether text is null.
const SkinField kSkinFields[] = {
    {"MW_Image", &tskin::MW_Image},
    {"MW_Type", nullptr, &tskin::MW_Type},
    {"MW_TableBackground", &tskin::MW_TableBackground},
    {"MW_TableColor", &tskin::MW_TableColor},
    {"MW_LogNormalBackground", &tskin::MW_LogNormalBackground},
    {"MW_LogNormalColor", &tskin::MW_LogNormalColor},
    {"MW_LogErrorBackground", &tskin::MW_LogErrorBackground},
    {"MW_LogErrorColor", &tskin::MW_LogErrorColor},
    {"SW_Image", &tskin::SW_Image},
    {"SW_Type", nullptr, &tskin::SW_Type},
    {"SW_TableBackground", &tskin::SW_TableBackground},
    {"SW_TableColor", &tskin::SW_TableColor},
    {"PW_Image", &tskin::PW_Image},
    {"PW_Type", nullptr, &tskin::PW_Type},
    {"LW_Image", &tskin::LW_Image},
    {"LW_Type", nullptr, &tskin::LW_Type},
    {"LW_FileListBackground", &tskin::LW_FileListBackground},
    {"LW_FileListColor", &tskin::LW_FileListColor},
};

// The value 0..15 of one hexadecimal digit in either letter case, or -1 for anything else, which
// skinColour then reads as no colour.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

std::span<const SkinField> skinFields() {
    return kSkinFields;
}

QString currentSkinPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/swl.ocs");
}

tskin parseSkin(const QStringList& lines) {
    tskin skin;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without "=" carries no value and is ignored, even when it starts with a key.
        if (equals < 0)
            continue;
        const QString value = line.mid(equals + 1);
        for (const SkinField& field : kSkinFields) {
            // Matching is a case-insensitive prefix test on the raw line, so leading spaces defeat
            // it, and a later line for the same key overwrites the earlier value.
            if (!line.startsWith(QLatin1String(field.key), Qt::CaseInsensitive))
                continue;
            if (field.text) {
                skin.*field.text = value;
            } else {
                bool converted = false;
                // A style such as "2" reads as 2; "2x" or an empty value fails conversion and
                // stores 0.
                const int style = value.toInt(&converted);
                skin.*field.style = converted ? style : 0;
            }
        }
    }
    return skin;
}

tskin LoadSkin(const QString& path, QString* error) {
    // A file that cannot be read gives an empty list, so the result is a default tskin with empty
    // texts and zero styles.
    return parseSkin(readTextLines(path, error).value_or(QStringList()));
}

QStringList skinLines(const tskin& skin, const QDateTime& savedAt) {
    QStringList lines{QStringLiteral("; Stowline 3.01 skin"),
                      QStringLiteral("; Saved ") +
                          savedAt.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))};
    for (const SkinField& field : kSkinFields)
        lines << QLatin1String(field.key) + QLatin1Char('=') +
                     (field.text ? skin.*field.text : QString::number(skin.*field.style));
    return lines;
}

bool SaveSkin(const tskin& skin, const QString& path, const QDateTime& savedAt, QString* error) {
    return writeTextLinesAtomically(path, skinLines(skin, savedAt), error);
}

std::optional<SkinRgb> skinColour(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    // Only the first six characters left after removing every "#" are read: "#1A2b3C" gives 26,
    // 43, 60, while "#12" gives black rather than no colour.
    if (digits.size() < 6)
        return SkinRgb{};
    int channels[3] = {};
    for (int index = 0; index < 3; ++index) {
        const int high = hexDigit(digits.at(2 * index));
        const int low = hexDigit(digits.at(2 * index + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[index] = high * 16 + low;
    }
    return SkinRgb{channels[0], channels[1], channels[2]};
}

QString skinColourText(const SkinRgb& colour) {
    // Each channel is padded to two lower-case hex digits, so {26, 43, 60} becomes "1a2b3c", which
    // skinColour reads back unchanged.
    return QStringLiteral("%1%2%3")
        .arg(colour.red, 2, 16, QLatin1Char('0'))
        .arg(colour.green, 2, 16, QLatin1Char('0'))
        .arg(colour.blue, 2, 16, QLatin1Char('0'));
}

QString resolveSkinImagePath(const QString& value, const QString& programFolder) {
    if (value.isEmpty())
        return {};
    // The leading "\" is tested before backslashes become slashes, because afterwards it would
    // look like an absolute path.
    const bool belowProgramFolder = value.startsWith(QLatin1Char('\\'));
    QString path = value;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!belowProgramFolder && QDir::isAbsolutePath(path))
        return path;
    // Example: "\skins\a.bmp" with program folder "/opt/sw" becomes "skins/a.bmp" here and
    // "/opt/sw/skins/a.bmp" in the end.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return programFolder + QLatin1Char('/') + path;
}

} // namespace stowline::core
