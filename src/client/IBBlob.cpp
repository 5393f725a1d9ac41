/*
 * Reads and writes a blob's whole content through the client API. A read opens the blob and asks
 * its total length. It sizes the string to that length, then fills it segment by segment. A write
 * creates a blob and puts the content in segments of at most 16384 bytes. OpenBlob ties each blob
 * handle to a scope, so the blob is closed even when a step raises.
 */
#include "IBBlob.h"

#include <algorithm>

#include "ClientSupport.h"
#include "IB.h"
#include "IBDatabase.h"
#include "IBIntf.h"

namespace kalto {
namespace {

// Largest segment asked for or written; it fits the unsigned short length that the segment calls
// take.
constexpr unsigned kSegmentSize = 16384;

// The database must be attached and the transaction started; the database is checked first, so
// with both missing the database's error is raised.
void CheckLinks(TIBDatabase* database, TIBTransaction* transaction) {
    if (database == nullptr) RaiseClientError(24);
    database->CheckActive();
    if (transaction == nullptr) RaiseClientError(25);
    transaction->CheckInTransaction();
}

// Total length from a blob information reply; never reads past the reply.
long TotalLength(const char* reply, std::size_t size) {
    // A reply without the length item, or with a negative length, gives 0, so the read returns an
    // empty string.
    const auto total = support::FindInfoItem(reply, size, isc_info_blob_total_length);
    return total ? std::max<long>(total->AsInteger(), 0) : 0;
}

// An open blob: closed on every path; a close after a failure ignores its own errors so that
// the first failure is the one reported.
class OpenBlob {
public:
    explicit OpenBlob(TIBTransaction* transaction) : transaction_(transaction) {}
    ~OpenBlob() {
        if (handle_ == 0) return;
        ISC_STATUS_ARRAY ignored;
        Api().isc_close_blob(ignored, &handle_);
    }
    OpenBlob(const OpenBlob&) = delete;
    OpenBlob& operator=(const OpenBlob&) = delete;

    isc_blob_handle* Handle() { return &handle_; }
    // The explicit close raises its errors through the transaction; the destructor's close only
    // covers paths that leave before this is reached.
    void Close() { transaction_->CheckStatus(Api().isc_close_blob(ThreadStatusVector(), &handle_), true); }

private:
    TIBTransaction* transaction_;
    isc_blob_handle handle_ = 0;
};

}  // namespace

BlobReader::BlobReader(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction) {}

std::string BlobReader::Read(const ISC_QUAD& blobId) {
    CheckLinks(database_, transaction_);
    ISC_STATUS* status = ThreadStatusVector();
    OpenBlob blob(transaction_);
    // A local copy, because the open call takes a non-const pointer to the identifier.
    ISC_QUAD id = blobId;
    transaction_->CheckStatus(Api().isc_open_blob2(status, database_->HandlePtr(), transaction_->HandlePtr(),
                                                   blob.Handle(), &id, 0, nullptr),
                              true);
    const char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                          isc_info_blob_total_length, isc_info_blob_type};
    char reply[100] = {};
    transaction_->CheckStatus(Api().isc_blob_info(status, blob.Handle(), sizeof items, items, sizeof reply, reply),
                              true);
    // Sized once from the reported length; for a total of 40000 the loop asks 16384, 16384, then
    // 7232 bytes.
    std::string content(static_cast<std::size_t>(TotalLength(reply, sizeof reply)), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        unsigned short got = 0;
        // Never more than the space left, so a segment can't be written past the end of the
        // string.
        const auto want = static_cast<unsigned short>(std::min<std::size_t>(kSegmentSize, content.size() - done));
        const ISC_STATUS r = Api().isc_get_segment(status, blob.Handle(), &got, want, content.data() + done);
        // A partial segment is no error; the rest follows in the next call.
        if (r > 0 && status[1] != kSegment) transaction_->CheckStatus(r, true);
        // A blob that yields nothing more is shorter than it said: it ends here rather than
        // being asked forever.
        if (got == 0) {
            content.resize(done);
            break;
        }
        // Clamped so a reply larger than the request cannot move `done` past the string's size.
        done += std::min<std::size_t>(got, content.size() - done);
    }
    blob.Close();
    return content;
}

std::string ReadBlob(TIBDatabase* database, TIBTransaction* transaction, const ISC_QUAD& blobId) {
    return BlobReader(database, transaction).Read(blobId);
}

ISC_QUAD WriteBlob(TIBDatabase* database, TIBTransaction* transaction, const std::string& content) {
    CheckLinks(database, transaction);
    ISC_STATUS* status = ThreadStatusVector();
    OpenBlob blob(transaction);
    // Zeroed; the create call fills it with the new blob's identifier, which is returned after the
    // close.
    ISC_QUAD id{};
    transaction->CheckStatus(Api().isc_create_blob2(status, database->HandlePtr(), transaction->HandlePtr(),
                                                    blob.Handle(), &id, 0, nullptr),
                             true);
    std::size_t done = 0;
    while (done < content.size()) {
        // Empty content writes no segment and yields an empty blob.
        const auto n = static_cast<unsigned short>(std::min<std::size_t>(kSegmentSize, content.size() - done));
        transaction->CheckStatus(Api().isc_put_segment(status, blob.Handle(), n, content.data() + done), true);
        done += n;
    }
    blob.Close();
    return id;
}

}  // namespace kalto
