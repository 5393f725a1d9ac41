/*
 * Reads single facts about an attached database through the client library's database-information
 * call and decodes the replies. Each reader has Query fetch one item into a zeroed 512-byte stack
 * buffer, then passes the buffer to a free parser that never reads past it, whatever lengths the
 * reply claims. Every integer item uses ParseIntegerInfoReply, and the dialect and file-path items
 * have parsers of their own. The constructor loads the client library first, and Query raises a
 * client error when no database is set.
 */
#include "IBDatabaseInfo.h"

#include <cstring>

#include "ClientSupport.h"
#include "IBIntf.h"

namespace kalto {

namespace {

unsigned Byte(const char* p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

}  // namespace

int32_t ParseIntegerInfoReply(const char* reply, std::size_t size) {
    if (size < 3) return 0;
    // The length word is little-endian. A reply starting with the item, then 4 and 0, gives n = 4.
    // A claimed length of 600 in a 512-byte buffer is cut to 509.
    std::size_t n = Byte(reply, 1) | (Byte(reply, 2) << 8);
    if (n > size - 3) n = size - 3;
    return support::LittleEndianInteger(reply + 3, n);
}

int32_t ParseDialectInfoReply(const char* reply, std::size_t size) {
    if (size == 0 || Byte(reply, 0) != isc_info_db_sql_dialect) return 1;
    return ParseIntegerInfoReply(reply, size);
}

std::string ParseDbIdInfoReply(const char* reply, std::size_t size) {
    if (size < 5) return {};
    // Byte 3 is the count byte, and byte 4 is the first string's length. The string is cut at the
    // buffer end and at its first NUL, so zeroed bytes never become text.
    std::size_t n = Byte(reply, 4);
    if (n > size - 5) n = size - 5;
    const char* text = reply + 5;
    const void* nul = std::memchr(text, 0, n);
    if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    return std::string(text, n);
}

TIBDatabaseInfo::TIBDatabaseInfo(TIBDatabase* database) {
    EnsureClientLoaded();
    link_.SetDatabase(database);
}

void TIBDatabaseInfo::Query(char item, char (&reply)[kDatabaseInfoReplySize]) {
    TIBDatabase* db = Database();
    if (db == nullptr) RaiseClientError(24);
    std::memset(reply, 0, sizeof reply);
    const char request = item;
    CheckInfoStatus(Api().isc_database_info(ThreadStatusVector(), db->HandlePtr(), 1, &request,
                                            static_cast<short>(sizeof reply), reply),
                    true);
}

ISC_STATUS TIBDatabaseInfo::CheckInfoStatus(ISC_STATUS result, bool raise) {
    return support::CheckLostConnection(Database(), result, raise);
}

int32_t TIBDatabaseInfo::ReadIntegerItem(char item) {
    char reply[kDatabaseInfoReplySize];
    Query(item, reply);
    return ParseIntegerInfoReply(reply, sizeof reply);
}

int32_t TIBDatabaseInfo::OdsMajor() { return ReadIntegerItem(isc_info_ods_version); }
int32_t TIBDatabaseInfo::OdsMinor() { return ReadIntegerItem(isc_info_ods_minor_version); }
int32_t TIBDatabaseInfo::DatabasePageSize() { return ReadIntegerItem(isc_info_page_size); }
int32_t TIBDatabaseInfo::AllocatedPages() { return ReadIntegerItem(isc_info_allocation); }

int32_t TIBDatabaseInfo::DatabaseDialect() {
    char reply[kDatabaseInfoReplySize];
    Query(isc_info_db_sql_dialect, reply);
    return ParseDialectInfoReply(reply, sizeof reply);
}

std::string TIBDatabaseInfo::DatabaseFilePath() {
    char reply[kDatabaseInfoReplySize];
    Query(isc_info_db_id, reply);
    return ParseDbIdInfoReply(reply, sizeof reply);
}

}  // namespace kalto
