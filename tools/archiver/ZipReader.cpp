/*
 * Adapts a PartedInput to libarchive's callback reader, so that the seekable ZIP format reads the
 * archive through a one-megabyte window, and then reads each entry's data block by block.
 * ZipSource's read, skip and seek callbacks share position_ and the buffered window. openZipReader
 * registers these callbacks on a new reader and opens it. readEntryBlocks turns libarchive
 * failures into ArchiverError with a password or checksum exit code. The address of the ZipSource
 * is the callbacks' client data, so it must outlive the returned reader.
 */
#include "archiver/ZipReader.h"

#include "archiver/ExitCode.h"
#include "archiver/StopRequest.h"
#include "archiver/Volumes.h"

#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

namespace stowline::archiver {

la_ssize_t ZipSource::read(archive* handle, void* self, const void** data) {
    auto* source = static_cast<ZipSource*>(self);
    try {
        // When position_ falls inside the buffered bytes, the rest of the buffer is returned
        // without reading. For example, bufferStart_ 1000, bufferFill_ 500 and position_ 1200 give
        // offset 200 and 300 bytes, and position_ moves to 1500.
        if (source->position_ >= source->bufferStart_ &&
            source->position_ < source->bufferStart_ + source->bufferFill_) {
            const auto offset = static_cast<std::size_t>(source->position_ - source->bufferStart_);
            const std::size_t count = source->bufferFill_ - offset;
            source->position_ += count;
            *data = source->buffer_.data() + offset;
            return static_cast<la_ssize_t>(count);
        }
        // Otherwise the buffer is refilled from position_, limited by the buffer size and the
        // bytes left. At the end of input, count is 0, which libarchive takes as end of data.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
            source->buffer_.size(), source->input_.size() - source->position_));
        source->input_.readAt(source->position_, source->buffer_.data(), count);
        source->bufferStart_ = source->position_;
        source->bufferFill_ = count;
        source->position_ += count;
        *data = source->buffer_.data();
        return static_cast<la_ssize_t>(count);
    } catch (const std::exception& error) {
        archive_set_error(handle, EIO, "%s", error.what());
        return -1;
    }
}

la_int64_t ZipSource::skip(archive*, void* self, la_int64_t request) {
    auto* source = static_cast<ZipSource*>(self);
    // The skip is clamped to the bytes left, and the distance actually moved is returned. The
    // buffer is kept, so a later seek back into it still hits.
    const std::uint64_t step = std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                       source->input_.size() - source->position_);
    source->position_ += step;
    return static_cast<la_int64_t>(step);
}

la_int64_t ZipSource::seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* source = static_cast<ZipSource*>(self);
    const auto size = static_cast<la_int64_t>(source->input_.size());
    la_int64_t target = offset;
    // With SEEK_SET, offset is used as it is. A negative target fails, and a target past the end
    // is clamped to the size.
    if (whence == SEEK_CUR)
        target += static_cast<la_int64_t>(source->position_);
    else if (whence == SEEK_END)
        target += size;
    if (target < 0)
        return ARCHIVE_FATAL;
    source->position_ = static_cast<std::uint64_t>(std::min(target, size));
    return static_cast<la_int64_t>(source->position_);
}

ReaderHandle openZipReader(ZipSource& source, const std::optional<std::string>& password) {
    ReaderHandle reader(archive_read_new(), &archive_read_free);
    if (!reader)
        throw std::bad_alloc();
    archive_read_support_format_zip_seekable(reader.get());
    if (password)
        archive_read_add_passphrase(reader.get(), password->c_str());
    // The seek callback is registered before archive_read_open2, so the seekable ZIP format can
    // use it while opening.
    archive_read_set_seek_callback(reader.get(), &ZipSource::seek);
    if (archive_read_open2(reader.get(), &source, nullptr, &ZipSource::read, &ZipSource::skip,
                           nullptr) != ARCHIVE_OK)
        throw ArchiverError(ExitCode::Checksum, std::string("the archive cannot be read: ") +
                                                    archive_error_string(reader.get()));
    return reader;
}

std::string reasonOf(archive* reader) {
    const char* reason = archive_error_string(reader);
    return reason ? reason : "unknown error";
}

void readEntryBlocks(
    archive* reader, archive_entry* entry, StopRequest& stop,
    const std::function<bool(const void* data, std::size_t size, la_int64_t offset)>& block) {
    // Adapts the StopRequest into the generic check. stop is captured by reference and is only
    // used during this call.
    readEntryBlocks(
        reader, entry, [&stop] { stop.check(); }, block);
}

void readEntryBlocks(
    archive* reader, archive_entry* entry, const std::function<void()>& check,
    const std::function<bool(const void* data, std::size_t size, la_int64_t offset)>& block) {
    // A null pathname yields an empty name in error messages.
    const std::string name =
        archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : "";
    const bool encrypted = archive_entry_is_data_encrypted(entry) > 0;
    // Only a failure before any block of an encrypted entry has succeeded is reported as a wrong
    // password.
    bool first = true;
    for (;;) {
        // check runs before every block, including the first, so a stop can throw before any data
        // is read.
        check();
        const void* data = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &data, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK) {
            if (encrypted && first)
                throw ArchiverError(ExitCode::Password, "wrong password for \"" + name + "\" (" +
                                                            reasonOf(reader) + ")");
            throw ArchiverError(ExitCode::Checksum,
                                "checksum error in \"" + name + "\": " + reasonOf(reader));
        }
        first = false;
        // When block returns false, reading ends early and the rest of the entry is left unread.
        if (!block(data, size, offset))
            return;
    }
}

} // namespace stowline::archiver
