// Questions about an attached database, each answered by one information call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ibase.h>

#include "IBDatabase.h"

namespace kalto {

constexpr std::size_t kDatabaseInfoReplySize = 512;

// Reply parsing, bounded by the reply area whatever the server sent.
// Integer item: item byte, 2-byte little-endian length n, n bytes little-endian signed.
int32_t ParseIntegerInfoReply(const char* reply, std::size_t size);
// isc_info_db_sql_dialect: 1 when the reply is not for that item (an older server).
int32_t ParseDialectInfoReply(const char* reply, std::size_t size);
// isc_info_db_id: item byte, 2-byte length, count byte, then the first string as one length
// byte and its bytes (read up to a NUL).
std::string ParseDbIdInfoReply(const char* reply, std::size_t size);

class TIBDatabaseInfo {
public:
    explicit TIBDatabaseInfo(TIBDatabase* database = nullptr);
    ~TIBDatabaseInfo() = default;
    TIBDatabaseInfo(const TIBDatabaseInfo&) = delete;
    TIBDatabaseInfo& operator=(const TIBDatabaseInfo&) = delete;

    // Not owned; cleared when the database is destroyed.
    TIBDatabase* Database() const { return link_.Database(); }
    void SetDatabase(TIBDatabase* value) { link_.SetDatabase(value); }

    int32_t OdsMajor();
    int32_t OdsMinor();
    int32_t DatabasePageSize();
    int32_t AllocatedPages();
    std::string DatabaseFilePath();
    // 1 when the server does not know the item.
    int32_t DatabaseDialect();

    int32_t ReadIntegerItem(char item);
    ISC_STATUS CheckInfoStatus(ISC_STATUS result, bool raise);

private:
    // Sends the item; the reply lands in `reply`.
    void Query(char item, char (&reply)[kDatabaseInfoReplySize]);

    TIBBase link_{this};
};

}  // namespace kalto
