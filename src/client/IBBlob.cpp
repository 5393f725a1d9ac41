#include "IBBlob.h"

#include <algorithm>

#include "IB.h"
#include "IBDatabase.h"
#include "IBIntf.h"

namespace kalto {
namespace {

constexpr unsigned kSegmentSize = 16384;

void CheckLinks(TIBDatabase* database, TIBTransaction* transaction) {
    if (database == nullptr) RaiseClientError(24);
    database->CheckActive();
    if (transaction == nullptr) RaiseClientError(25);
    transaction->CheckInTransaction();
}

// Total length from a blob information reply; never reads past the reply.
long TotalLength(const char* reply, int size) {
    long total = 0;
    int i = 0;
    while (i < size && reply[i] != isc_info_end) {
        const char item = reply[i];
        if (i + 3 > size) break;
        const int len = static_cast<int>(Api().isc_vax_integer(reply + i + 1, 2));
        if (len < 0 || i + 3 + len > size) break;
        const long value = static_cast<long>(Api().isc_vax_integer(reply + i + 3, static_cast<short>(len)));
        if (item == isc_info_blob_total_length) total = value;
        i += 3 + len;
    }
    return std::max(total, 0L);
}

}  // namespace

BlobReader::BlobReader(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction) {}

std::string BlobReader::Read(const ISC_QUAD& blobId) {
    CheckLinks(database_, transaction_);
    ISC_STATUS* status = ThreadStatusVector();
    isc_blob_handle blob = 0;
    ISC_QUAD id = blobId;
    transaction_->CheckStatus(Api().isc_open_blob2(status, database_->HandlePtr(), transaction_->HandlePtr(),
                                                   &blob, &id, 0, nullptr),
                              true);
    std::string content;
    try {
        const char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                              isc_info_blob_total_length, isc_info_blob_type};
        char reply[100] = {};
        transaction_->CheckStatus(
            Api().isc_blob_info(status, &blob, sizeof items, items, sizeof reply, reply), true);
        const long total = TotalLength(reply, sizeof reply);
        content.resize(static_cast<std::size_t>(total));
        std::size_t done = 0;
        while (done < content.size()) {
            unsigned short got = 0;
            const auto want = static_cast<unsigned short>(std::min<std::size_t>(kSegmentSize, content.size() - done));
            const ISC_STATUS r = Api().isc_get_segment(status, &blob, &got, want, content.data() + done);
            // A partial segment is no error; the rest follows in the next call.
            if (r > 0 && status[1] != kSegment) transaction_->CheckStatus(r, true);
            done += std::min<std::size_t>(got, content.size() - done);
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignored;
        Api().isc_close_blob(ignored, &blob);
        throw;
    }
    transaction_->CheckStatus(Api().isc_close_blob(status, &blob), true);
    return content;
}

std::string ReadBlob(TIBDatabase* database, TIBTransaction* transaction, const ISC_QUAD& blobId) {
    return BlobReader(database, transaction).Read(blobId);
}

ISC_QUAD WriteBlob(TIBDatabase* database, TIBTransaction* transaction, const std::string& content) {
    CheckLinks(database, transaction);
    ISC_STATUS* status = ThreadStatusVector();
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    transaction->CheckStatus(Api().isc_create_blob2(status, database->HandlePtr(), transaction->HandlePtr(),
                                                    &blob, &id, 0, nullptr),
                             true);
    try {
        std::size_t done = 0;
        while (done < content.size()) {
            const auto n = static_cast<unsigned short>(std::min<std::size_t>(kSegmentSize, content.size() - done));
            transaction->CheckStatus(Api().isc_put_segment(status, &blob, n, content.data() + done), true);
            done += n;
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignored;
        Api().isc_close_blob(ignored, &blob);
        throw;
    }
    transaction->CheckStatus(Api().isc_close_blob(status, &blob), true);
    return id;
}

}  // namespace kalto
