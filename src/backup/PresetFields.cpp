/*
 * Maps each three-letter preset key to a member of tarcopt and to the default text that member
 * gets. It also fixes the order in which keys are written to a preset file and to the defaults
 * file. Keys are looked up by findPresetField, a linear search over the table. Values are read and
 * written through core::assignStoredValue and core::storedValueText with the field's member
 * pointer, so the table is the only place that ties a key to a member. SetPresetDefaults runs
 * before the lines of a file are applied, so keys a file lacks keep their default.
 */
#include "backup/PresetFields.h"

namespace stowline::backup {

namespace {
// Each entry pairs a key with a pointer to a tarcopt member and the text SetPresetDefaults assigns
// to it; an empty default assigns an empty value. The order here decides only which entry
// findPresetField meets first and the order of SetPresetDefaults, not the order of any file.
const PresetField kPresetFields[] = {
    {"nam", &tarcopt::nam, ""},          {"swt", &tarcopt::swt, ""},
    {"ems", &tarcopt::ems, ""},          {"dtf", &tarcopt::dtf, "-YYMMDDHHMMSS"},
    {"vol", &tarcopt::vol, "Auto"},      {"dir", &tarcopt::dir, ""},
    {"di5", &tarcopt::di5, ""},          {"fmt", &tarcopt::fmt, "0"},
    {"cmp", &tarcopt::cmp, "0"},         {"drm", &tarcopt::drm, "0"},
    {"dic", &tarcopt::dic, "0"},         {"fld", &tarcopt::fld, "1"},
    {"pwd", &tarcopt::pwd, ""},          {"ra5", &tarcopt::ra5, "0"},
    {"owe", &tarcopt::owe, "0"},         {"efl", &tarcopt::efl, "0"},
    {"ctf", &tarcopt::ctf, "0"},         {"pas", &tarcopt::pas, "0"},
    {"lck", &tarcopt::lck, "0"},         {"sld", &tarcopt::sld, "1"},
    {"sfx", &tarcopt::sfx, "0"},         {"hlt", &tarcopt::hlt, "0"},
    {"bkg", &tarcopt::bkg, "0"},         {"hid", &tarcopt::hid, "0"},
    {"tst", &tarcopt::tst, "0"},         {"del", &tarcopt::del, "0"},
    {"wip", &tarcopt::wip, "0"},         {"osf", &tarcopt::osf, "1"},
    {"rsf", &tarcopt::rsf, "1"},         {"edc", &tarcopt::edc, "0"},
    {"aut", &tarcopt::aut, "0"},         {"fpo", &tarcopt::fpo, "ftp"},
    {"fse", &tarcopt::fse, ""},          {"fus", &tarcopt::fus, ""},
    {"fpa", &tarcopt::fpa, ""},          {"ffo", &tarcopt::ffo, ""},
    {"fac", &tarcopt::fac, "0"},         {"fss", &tarcopt::fss, "0"},
    {"sfr", &tarcopt::sfr, ""},          {"sto", &tarcopt::sto, ""},
    {"sse", &tarcopt::sse, ""},          {"sus", &tarcopt::sus, ""},
    {"spa", &tarcopt::spa, ""},          {"sss", &tarcopt::sss, "0"},
    {"cdr", &tarcopt::cdr, ""},          {"cer", &tarcopt::cer, "0"},
    {"cie", &tarcopt::cie, "0"},         {"cdv", &tarcopt::cdv, "0"},
    {"cne", &tarcopt::cne, "0"},         {"cef", &tarcopt::cef, "0"},
    {"csp", &tarcopt::csp, "8"},         {"cdb", &tarcopt::cdb, "16"},
    {"cdw", &tarcopt::cdw, "0"},         {"smt", &tarcopt::smt, "0"},
    {"ftp", &tarcopt::ftp, "0"},         {"wpc", &tarcopt::wpc, "0"},
    {"wpp", &tarcopt::wpp, "0"},         {"wps", &tarcopt::wps, "0"},
    {"dra", &tarcopt::dra, "0"},         {"fpn", &tarcopt::fpn, ""},
    {"fpp", &tarcopt::fpp, ""},          {"arr", &tarcopt::arr, "0"},
    {"rrp", &tarcopt::rrp, "1"},         {"cco", &tarcopt::cco, "0"},
    {"sco", &tarcopt::sco, "0"},         {"fco", &tarcopt::fco, "0"},
    {"ccm", &tarcopt::ccm, "0"},         {"ccv", &tarcopt::ccv, "1"},
    {"scm", &tarcopt::scm, "0"},         {"scv", &tarcopt::scv, "1"},
    {"fcm", &tarcopt::fcm, "0"},         {"fcv", &tarcopt::fcv, "1"},
    {"fca", &tarcopt::fca, "0"},         {"eba", &tarcopt::eba, "0"},
    {"ebs", &tarcopt::ebs, "0"},         {"ebh", &tarcopt::ebh, "0"},
    {"eaa", &tarcopt::eaa, "0"},         {"eas", &tarcopt::eas, "0"},
    {"eah", &tarcopt::eah, "0"},         {"eae", &tarcopt::eae, ""},
    {"eap", &tarcopt::eap, ""},          {"ebe", &tarcopt::ebe, ""},
    {"ebp", &tarcopt::ebp, ""},          {"efa", &tarcopt::efa, ""},
    {"irp", &tarcopt::irp, "1"},         {"frb", &tarcopt::frb, "0"},
    {"nsd", &tarcopt::nsd, "0"},         {"s3t", &tarcopt::s3t, "0"},
    {"s3e", &tarcopt::s3e, ""},          {"s3b", &tarcopt::s3b, ""},
    {"s3r", &tarcopt::s3r, "us-east-1"}, {"s3k", &tarcopt::s3k, ""},
    {"s3a", &tarcopt::s3a, ""},          {"s3s", &tarcopt::s3s, ""},
    {"s3p", &tarcopt::s3p, "0"},         {"s3c", &tarcopt::s3c, ""},
    {"s3o", &tarcopt::s3o, "0"},         {"s3m", &tarcopt::s3m, "0"},
    {"s3v", &tarcopt::s3v, "1"},         {"rct", &tarcopt::rct, "0"},
    {"rcr", &tarcopt::rcr, ""},          {"rcf", &tarcopt::rcf, ""},
    {"rco", &tarcopt::rco, "0"},         {"rcm", &tarcopt::rcm, "0"},
    {"rcv", &tarcopt::rcv, "1"},
};

// Order of the key lines in a .pst file after the version line. Every key listed here must also be
// in kPresetFields, since presetFileLines asserts that findPresetField finds it. A table key
// missing here is never written, and on load its field keeps the default.
const char* const kPresetFileKeyOrder[] = {
    "nam", "dir", "ems", "swt", "dtf", "di5", "fmt", "cmp", "drm", "dic", "vol", "fld", "wpc",
    "wpp", "wps", "pwd", "owe", "cef", "ctf", "efl", "ra5", "pas", "lck", "sld", "hlt", "bkg",
    "hid", "tst", "del", "wip", "osf", "rsf", "edc", "arr", "rrp", "ftp", "fac", "fse", "fpn",
    "fpp", "fus", "fpa", "ffo", "fss", "smt", "sfr", "sto", "sse", "sss", "sus", "spa", "cdw",
    "cdr", "cer", "cdv", "cne", "csp", "cdb", "dra", "irp", "cco", "ccm", "ccv", "sco", "scm",
    "scv", "fco", "fcm", "fca", "fcv", "eba", "ebs", "ebh", "ebe", "ebp", "eaa", "eas", "eah",
    "eae", "eap", "efa", "frb", "nsd", "s3t", "s3e", "s3b", "s3r", "s3k", "s3a", "s3s", "s3p",
    "s3c", "s3o", "s3m", "s3v", "rct", "rcr", "rcf", "rco", "rcm", "rcv",
};

// The same keys as a preset file, except that di5 stands after vol.
const char* const kDefaultsFileKeyOrder[] = {
    "nam", "dir", "ems", "swt", "dtf", "fmt", "cmp", "drm", "dic", "vol", "di5", "fld", "wpc",
    "wpp", "wps", "pwd", "owe", "cef", "ctf", "efl", "ra5", "pas", "lck", "sld", "hlt", "bkg",
    "hid", "tst", "del", "wip", "osf", "rsf", "edc", "arr", "rrp", "ftp", "fac", "fse", "fpn",
    "fpp", "fus", "fpa", "ffo", "fss", "smt", "sfr", "sto", "sse", "sss", "sus", "spa", "cdw",
    "cdr", "cer", "cdv", "cne", "csp", "cdb", "dra", "irp", "cco", "ccm", "ccv", "sco", "scm",
    "scv", "fco", "fcm", "fca", "fcv", "eba", "ebs", "ebh", "ebe", "ebp", "eaa", "eas", "eah",
    "eae", "eap", "efa", "frb", "nsd", "s3t", "s3e", "s3b", "s3r", "s3k", "s3a", "s3s", "s3p",
    "s3c", "s3o", "s3m", "s3v", "rct", "rcr", "rcf", "rco", "rcm", "rcv",
};
} // namespace

// The fixed-size array converts to a read-only span of its full length.
std::span<const PresetField> presetFields() {
    return kPresetFields;
}

// Compares key with each table key as Latin-1 text, so a key of another length or case never
// matches. The first matching entry wins, and nullptr marks an unknown key, which LoadPreset
// skips.
const PresetField* findPresetField(QAnyStringView key) {
    for (const PresetField& field : kPresetFields)
        if (key == QLatin1String(field.key))
            return &field;
    return nullptr;
}

// Both orders are passed to PresetStore::presetFileLines, which writes one line per key in exactly
// this sequence.
std::span<const char* const> presetFileKeyOrder() {
    return kPresetFileKeyOrder;
}
std::span<const char* const> defaultsFileKeyOrder() {
    return kDefaultsFileKeyOrder;
}

// The conversion from text to the member's type happens in core::assignStoredValue; the field only
// selects the member.
void assignPresetValue(tarcopt& preset, const PresetField& field, const QString& value) {
    core::assignStoredValue(preset, field.member, value);
}

// The reverse of assignPresetValue: it gives the text written after the key in a file.
QString presetValueText(const tarcopt& preset, const PresetField& field) {
    return core::storedValueText(preset, field.member);
}

// Overwrites every member listed in the table, so values the caller held there are lost; tarcopt
// members not in the table keep what they held.
void SetPresetDefaults(tarcopt& preset) {
    for (const PresetField& field : kPresetFields)
        assignPresetValue(preset, field, QString::fromLatin1(field.defaultText));
}

} // namespace stowline::backup
