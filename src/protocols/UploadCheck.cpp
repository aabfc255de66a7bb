/*
 * Picks how an FTP upload is checked against the server's copy and turns the server's reply into a
 * value comparable with the local one. strongestUploadCheck reads the FEAT reply lines and returns
 * an UploadCheck. Its commands(path) are sent in order, and answer() parses the reply to the last
 * of them into lower-case hex or a decimal size. UploadDigest is fed the sent bytes as they pass,
 * so its hex() and bytes() are what that answer is compared with. kHashes ties each digest kind to
 * its HASH name, its X-command and its hex length.
 */
#include "protocols/UploadCheck.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace stowline::protocols {

namespace {

// hexDigits is the length a digest of this kind has in hex; replies are checked against it.
struct HashName {
    UploadHash hash;
    const char* hashCommandName; // as HASH and FEAT name it
    const char* xCommand;
    int hexDigits;
};

// Strongest first: both selection loops in strongestUploadCheck return the first match, so this
// order decides the choice.
constexpr std::array<HashName, 4> kHashes{{
    {UploadHash::Sha256, "SHA-256", "XSHA256", 64},
    {UploadHash::Sha1, "SHA-1", "XSHA1", 40},
    {UploadHash::Md5, "MD5", "XMD5", 32},
    {UploadHash::Crc32, "CRC32", "XCRC", 8},
}};

// Returns null for UploadHash::None; callers then print "?" or fall back to "UNVERIFIED".
const HashName* hashName(UploadHash hash) {
    for (const HashName& name : kHashes)
        if (name.hash == hash)
            return &name;
    return nullptr;
}

// Empty text counts as not hex, so an empty token can never pass as a digest.
bool isHex(const QByteArray& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// A digest as the server wrote it, in the form UploadDigest::hex gives. A CRC may come
// without its leading zeros.
std::optional<QByteArray> digestValue(const QByteArray& token, const HashName& name) {
    if (!isHex(token))
        return std::nullopt;
    // Example: the CRC token "1A2B" becomes "00001a2b"; a 9-digit token is refused.
    if (name.hash == UploadHash::Crc32) {
        if (token.size() > name.hexDigits)
            return std::nullopt;
        return token.toLower().rightJustified(name.hexDigits, '0');
    }
    // Other digests must have exactly their length: 64 hex digits for SHA-256, 32 for MD5.
    if (token.size() != name.hexDigits)
        return std::nullopt;
    return token.toLower();
}

} // namespace

QString UploadCheck::name() const {
    const HashName* digest = hashName(hash);
    switch (method) {
    case Method::Hash:
        return QStringLiteral("HASH ") + QLatin1String(digest ? digest->hashCommandName : "?");
    case Method::XCommand:
        return QLatin1String(digest ? digest->xCommand : "?");
    case Method::Size:
        return QStringLiteral("SIZE");
    case Method::ReadBack:
        return QStringLiteral("read back");
    case Method::None:
        break;
    }
    return QStringLiteral("none");
}

QString UploadCheck::historyTag() const {
    switch (method) {
    case Method::Hash:
    case Method::XCommand:
        // Hash or XCommand without a known digest falls through to "UNVERIFIED".
        if (const HashName* digest = hashName(hash))
            return QLatin1String(digest->hashCommandName);
        break;
    case Method::Size:
        return QStringLiteral("SIZE");
    case Method::ReadBack:
        return QStringLiteral("READBACK");
    case Method::None:
        break;
    }
    return QStringLiteral("UNVERIFIED");
}

QList<QByteArray> UploadCheck::commands(const QByteArray& path) const {
    // "*": a refusal must not end the control connection; the answer decides.
    const HashName* digest = hashName(hash);
    switch (method) {
    case Method::Hash:
        // OPTS HASH picks the digest before HASH asks for it; answer() parses only the reply to
        // the last command.
        return {QByteArray("*OPTS HASH ") + digest->hashCommandName, "*HASH " + path};
    case Method::XCommand:
        return {QByteArray("*") + digest->xCommand + ' ' + path};
    case Method::Size:
        // SIZE counts bytes only in binary mode.
        return {"*TYPE I", "*SIZE " + path};
    case Method::ReadBack:
    case Method::None:
        break;
    }
    return {};
}

std::optional<QByteArray> UploadCheck::answer(int replyCode, const QByteArray& replyLine) const {
    // Any reply outside 2xx, such as a refusal of an unknown command, yields no value.
    if (replyCode < 200 || replyCode >= 300)
        return std::nullopt;
    // simplified() collapses runs of blanks, so the word positions hold; words[0] is the reply
    // code.
    const QList<QByteArray> words = replyLine.simplified().split(' ');
    const HashName* digest = hashName(hash);
    switch (method) {
    case Method::Hash:
        // "213 SHA-256 0-49 <hex> name": a digest of some other kind or of part of the
        // file says nothing about this upload.
        if (words.size() < 4 || !digest ||
            words[1].compare(digest->hashCommandName, Qt::CaseInsensitive) != 0 ||
            !words[2].startsWith("0-"))
            return std::nullopt;
        return digestValue(words[3], *digest);
    case Method::XCommand:
        // "250 <hex>"; some servers name the digest first.
        if (!digest)
            return std::nullopt;
        // Tries words[1], then words[2]; a word naming the digest fails the hex or length test and
        // is skipped.
        for (qsizetype i = 1; i < words.size() && i <= 2; ++i)
            if (std::optional<QByteArray> value = digestValue(words[i], *digest))
                return value;
        return std::nullopt;
    case Method::Size: {
        bool number = false;
        // words.value(1) is empty on a one-word reply and fails to parse. A size of "0012" comes
        // back as "12".
        const qint64 size = words.value(1).toLongLong(&number);
        if (!number || size < 0)
            return std::nullopt;
        return QByteArray::number(size);
    }
    case Method::ReadBack:
    case Method::None:
        break;
    }
    return std::nullopt;
}

// Example: FEAT offers HASH with only MD5, plus XSHA256. The first loop already returns HASH with
// MD5, because any HASH offer comes before every X-command.
UploadCheck strongestUploadCheck(const QList<QByteArray>& featLines, bool readBack) {
    QList<QByteArray> hashOffers;
    QList<QByteArray> commands;
    // The first line ("211-Features:") and the last ("211 End") are no features.
    for (const QByteArray& line : featLines) {
        // Only the lines starting with a blank list features.
        if (!line.startsWith(' '))
            continue;
        const QByteArray feature = line.trimmed();
        const qsizetype blank = feature.indexOf(' ');
        // Example: " HASH SHA-256*;MD5" gives the command "HASH" and the offers "SHA-256" and
        // "MD5", with the '*' removed.
        const QByteArray command = feature.left(blank < 0 ? feature.size() : blank).toUpper();
        commands << command;
        if (command == "HASH" && blank > 0)
            for (QByteArray offer : feature.mid(blank + 1).split(';'))
                hashOffers << offer.replace('*', "").trimmed().toUpper();
    }
    using Method = UploadCheck::Method;
    for (const HashName& name : kHashes)
        if (commands.contains("HASH") && hashOffers.contains(name.hashCommandName))
            return {Method::Hash, name.hash};
    for (const HashName& name : kHashes)
        if (commands.contains(name.xCommand))
            return {Method::XCommand, name.hash};
    if (commands.contains("SIZE"))
        return {Method::Size, UploadHash::None};
    // A read back is compared by SHA-256.
    if (readBack)
        return {Method::ReadBack, UploadHash::Sha256};
    // Method::None with UploadHash::None: the upload stays unverified.
    return {};
}

void UploadDigest::FreeContext::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

UploadDigest::UploadDigest() = default;
UploadDigest::~UploadDigest() = default;

// Resets everything, so one object can serve several transfers. The CRC starts from zlib's initial
// value, and CRC32 and None get no OpenSSL context.
void UploadDigest::begin(UploadHash hash) {
    hash_ = hash;
    bytes_ = 0;
    crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    digest_.reset();
    const EVP_MD* kind = nullptr;
    switch (hash) {
    case UploadHash::Sha256:
        kind = EVP_sha256();
        break;
    case UploadHash::Sha1:
        kind = EVP_sha1();
        break;
    case UploadHash::Md5:
        kind = EVP_md5();
        break;
    case UploadHash::Crc32:
    case UploadHash::None:
        return;
    }
    digest_.reset(EVP_MD_CTX_new());
    // A failed init leaves no context, so hex() returns empty for this transfer.
    if (digest_ && EVP_DigestInit_ex(digest_.get(), kind, nullptr) != 1)
        digest_.reset();
}

void UploadDigest::add(const char* data, std::size_t size) {
    // Bytes are counted whatever the hash, including None, so bytes() serves the SIZE check.
    bytes_ += static_cast<qint64>(size);
    if (digest_) {
        EVP_DigestUpdate(digest_.get(), data, size);
    } else if (hash_ == UploadHash::Crc32) {
        // zlib takes at most 4 GiB at a time.
        while (size > 0) {
            // Chunks of at most 2^30 bytes, so each length fits zlib's uInt.
            const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
            crc_ = static_cast<std::uint32_t>(
                crc32(crc_, reinterpret_cast<const Bytef*>(data), chunk));
            data += chunk;
            size -= chunk;
        }
    }
}

QByteArray UploadDigest::hex() const {
    if (digest_) {
        // On a copy, so that more bytes could still follow.
        std::unique_ptr<evp_md_ctx_st, FreeContext> copy(EVP_MD_CTX_new());
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Any failure gives an empty result, which matches no server value, because answer() never
        // returns an empty digest.
        if (!copy || EVP_MD_CTX_copy_ex(copy.get(), digest_.get()) != 1 ||
            EVP_DigestFinal_ex(copy.get(), value, &length) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length))
            .toHex();
    }
    if (hash_ == UploadHash::Crc32)
        return QByteArray::number(crc_, 16).rightJustified(8, '0');
    return {};
}

} // namespace stowline::protocols
