/*
 * Checks how an upload is verified after transfer. From a FEAT reply, strongestUploadCheck picks a
 * method, where HASH beats X commands, X commands beat SIZE, and SIZE beats read-back.
 * UploadCheck::answer then accepts only a reply that matches that method's expected form and
 * normalizes the value. UploadDigest hashes bytes as they stream, and the naming methods give the
 * log name, the history tag and the command lines to send.
 */
#include "protocols/UploadCheck.h"

#include <gtest/gtest.h>

namespace stowline::protocols {
namespace {

using Method = UploadCheck::Method;

TEST(UploadCheck, TheStrongestCheckTheFeatReplyOffersIsChosen) {
    struct Case {
        const char* name;
        QList<QByteArray> feat;
        bool readBack;
        UploadCheck expected;
    };
    // The asterisk marks SHA-1 as the selected digest, yet SHA-256 is chosen, so the choice
    // follows strength and not the server's selection.
    const QList<QByteArray> proftpd{"211-Features:", " MDTM",  " HASH SHA-1*;SHA-256;MD5",
                                    " XSHA256",      " XMD5",  " SIZE",
                                    " REST STREAM",  "211 End"};
    // The cases show that keywords match regardless of case, that HASH with any digest wins over
    // listed X commands, and that a bare HASH falls through to XSHA1.
    const Case cases[] = {
        {"HASH prefers SHA-256 whatever is selected",
         proftpd,
         false,
         {Method::Hash, UploadHash::Sha256}},
        {"HASH offering MD5 and CRC32 only",
         {"211-Features:", " hash crc32;md5*", " XSHA256", "211 End"},
         false,
         {Method::Hash, UploadHash::Md5}},
        {"HASH without digests falls through",
         {"211-Features:", " HASH", " XSHA1", "211 End"},
         false,
         {Method::XCommand, UploadHash::Sha1}},
        {"X commands, the strongest",
         {"211-Features:", " XCRC", " XMD5", " XSHA256", "211 End"},
         false,
         {Method::XCommand, UploadHash::Sha256}},
        {"XCRC only",
         {"211-Features:", " XCRC", " SIZE", "211 End"},
         false,
         {Method::XCommand, UploadHash::Crc32}},
        {"SIZE only", {"211-Features:", " MDTM", " SIZE", "211 End"}, false, {Method::Size}},
        // "211 SIZE" would be the reply's last line, not a feature.
        {"nothing", {"211-Features:", " MDTM", "211 SIZE"}, false, {}},
        {"nothing, read back allowed",
         {"211-Features:", " MDTM", "211 End"},
         true,
         {Method::ReadBack, UploadHash::Sha256}},
        {"FEAT refused", {}, false, {}},
    };
    // An empty FEAT reply and a reply with no usable feature both give a default-constructed
    // UploadCheck.
    for (const Case& c : cases)
        EXPECT_EQ(strongestUploadCheck(c.feat, c.readBack), c.expected) << c.name;
}

TEST(UploadCheck, OnlyAnAnswerAboutTheWholeFileInTheExpectedFormCounts) {
    const QByteArray sha256(64, 'a');
    const QByteArray md5 = "0123456789ABCDEF0123456789abcdef";
    struct Case {
        const char* name;
        UploadCheck check;
        int code;
        QByteArray line;
        std::optional<QByteArray> expected;
    };
    // A HASH answer counts only when its algorithm matches and its range starts at 0; the trailing
    // path, spaces included, does not affect parsing.
    const Case cases[] = {
        {"HASH",
         {Method::Hash, UploadHash::Sha256},
         213,
         "213 SHA-256 0-99 " + sha256 + " /up/a b",
         sha256},
        {"HASH of another digest",
         {Method::Hash, UploadHash::Sha256},
         213,
         "213 MD5 0-99 " + md5 + " /up/a",
         std::nullopt},
        {"HASH of part of the file",
         {Method::Hash, UploadHash::Sha256},
         213,
         "213 SHA-256 10-99 " + sha256 + " /up/a",
         std::nullopt},
        {"HASH refused", {Method::Hash, UploadHash::Sha256}, 550, "550 No such file", std::nullopt},
        {"XMD5, upper case", {Method::XCommand, UploadHash::Md5}, 250, "250 " + md5, md5.toLower()},
        {"XMD5 naming the digest",
         {Method::XCommand, UploadHash::Md5},
         250,
         "250 MD5 " + md5,
         md5.toLower()},
        {"XMD5 with a digest too short",
         {Method::XCommand, UploadHash::Md5},
         250,
         "250 0123abcd",
         std::nullopt},
        {"XCRC without leading zeros",
         {Method::XCommand, UploadHash::Crc32},
         250,
         "250 2441C2",
         "002441c2"},
        {"XSHA256 not understood",
         {Method::XCommand, UploadHash::Sha256},
         500,
         "500 Command not understood",
         std::nullopt},
        {"SIZE", {Method::Size}, 213, "213 65536", "65536"},
        {"SIZE that is no number", {Method::Size}, 213, "213 large", std::nullopt},
    };
    // X-command digests are returned in lower case, and an XCRC value is padded to eight hex
    // digits, so "2441C2" becomes "002441c2".
    for (const Case& c : cases)
        EXPECT_EQ(c.check.answer(c.code, c.line), c.expected) << c.name;
}

TEST(UploadCheck, DigestOfTheBytesAsTheyPassEqualsTheDigestOfTheWhole) {
    // Each expected value is the digest of the bytes "abc", fed in two pieces to show that
    // splitting the input does not change the result.
    const struct {
        UploadHash hash;
        QByteArray hex;
    } cases[] = {
        {UploadHash::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {UploadHash::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {UploadHash::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {UploadHash::Crc32, "352441c2"},
        {UploadHash::None, ""},
    };
    for (const auto& c : cases) {
        UploadDigest digest;
        digest.begin(c.hash);
        digest.add("a", 1);
        digest.add("bc", 2);
        EXPECT_EQ(digest.hex(), c.hex);
        // bytes() counts every byte added since begin, which is 3 here.
        EXPECT_EQ(digest.bytes(), 3);
        // A new transfer starts from nothing.
        digest.begin(c.hash);
        digest.add("abc", 3);
        EXPECT_EQ(digest.hex(), c.hex);
        EXPECT_EQ(digest.bytes(), 3);
    }
}

TEST(UploadCheck, TheLogNamesTheCheckAndTheHistoryHowItVerified) {
    EXPECT_EQ((UploadCheck{Method::Hash, UploadHash::Sha256}.name()), "HASH SHA-256");
    // For X commands the log name is the command itself, and the history tag is just the digest.
    EXPECT_EQ((UploadCheck{Method::XCommand, UploadHash::Crc32}.name()), "XCRC");
    EXPECT_EQ((UploadCheck{Method::XCommand, UploadHash::Crc32}.historyTag()), "CRC32");
    EXPECT_EQ((UploadCheck{Method::Size}.historyTag()), "SIZE");
    EXPECT_EQ((UploadCheck{Method::ReadBack, UploadHash::Sha256}.historyTag()), "READBACK");
    EXPECT_EQ(UploadCheck{}.historyTag(), "UNVERIFIED");
    // The path is passed unquoted with its space, and the OPTS line comes before HASH.
    EXPECT_EQ((UploadCheck{Method::Hash, UploadHash::Md5}.commands("/up/a b")),
              (QList<QByteArray>{"*OPTS HASH MD5", "*HASH /up/a b"}));
}

} // namespace
} // namespace stowline::protocols
