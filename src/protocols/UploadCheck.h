#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace stowline::protocols {

// The digests an upload can be checked with, strongest first after None.
enum class UploadHash { None, Sha256, Sha1, Md5, Crc32 };

// How the server's copy of an upload is compared with what was sent.
struct UploadCheck {
    enum class Method {
        None,     // the server offers no way: the upload stays unverified
        Hash,     // HASH, after OPTS HASH chose the digest
        XCommand, // XSHA256, XSHA1, XMD5 or XCRC
        Size,     // SIZE in binary mode
        ReadBack, // the file is downloaded again and its digest compared
    };
    Method method = Method::None;
    UploadHash hash = UploadHash::None;

    // The check as the log names it: "HASH SHA-256", "XMD5", "SIZE", "read back", "none".
    QString name() const;
    // How a delivery checked this way is recorded in the delivery history: the digest's
    // name ("SHA-256", "SHA-1", "MD5", "CRC32"), "SIZE", "READBACK" or "UNVERIFIED".
    QString historyTag() const;
    // The commands that ask the server for the value; `path` names the file.
    QList<QByteArray> commands(const QByteArray& path) const;
    // The value in the reply line of the last command (lower-case hex, or the size in
    // decimal), or nothing when the reply is a refusal or says something else.
    std::optional<QByteArray> answer(int replyCode, const QByteArray& replyLine) const;
    bool operator==(const UploadCheck&) const = default;
};

// The strongest check the server's FEAT reply lines offer: HASH (SHA-256, SHA-1, MD5,
// CRC32), then XSHA256, XSHA1, XMD5, XCRC, then SIZE; a read back when none is offered
// and `readBack` allows it.
UploadCheck strongestUploadCheck(const QList<QByteArray>& featLines, bool readBack);

// The digest and size of the bytes of one transfer, computed as they pass. OpenSSL's
// digests, which use the processor's SHA instructions: the digest must cost little next to
// sending the bytes.
class UploadDigest {
public:
    UploadDigest();
    ~UploadDigest();
    UploadDigest(const UploadDigest&) = delete;
    UploadDigest& operator=(const UploadDigest&) = delete;

    void begin(UploadHash hash);
    void add(const char* data, std::size_t size);
    qint64 bytes() const { return bytes_; }
    // Lower-case hex; empty without a digest.
    QByteArray hex() const;

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    UploadHash hash_ = UploadHash::None;
    std::unique_ptr<evp_md_ctx_st, FreeContext> digest_; // null for CRC32 and None
    std::uint32_t crc_ = 0;
    qint64 bytes_ = 0;
};

} // namespace stowline::protocols
