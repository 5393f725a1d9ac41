// Reading and writing whole blobs.
#pragma once

#include <string>

#include <ibase.h>

namespace kalto {

class TIBDatabase;
class TIBTransaction;

// Reads a blob whole, in segments of at most 16384 bytes.
class BlobReader {
public:
    BlobReader(TIBDatabase* database, TIBTransaction* transaction);
    std::string Read(const ISC_QUAD& blobId);

private:
    TIBDatabase* database_;
    TIBTransaction* transaction_;
};

// The blob's whole content as bytes.
std::string ReadBlob(TIBDatabase* database, TIBTransaction* transaction, const ISC_QUAD& blobId);

// Creates a blob holding `content` and returns its identifier.
ISC_QUAD WriteBlob(TIBDatabase* database, TIBTransaction* transaction, const std::string& content);

}  // namespace kalto
