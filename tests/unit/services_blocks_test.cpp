// Service-manager bytes without a server: attach blocks, start blocks, reply parsing, and the
// state rules that refuse before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ClientFixture.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "client/IBServices.h"

using namespace kalto;

namespace {

// Builds a string from byte values; each int is narrowed to a char, so values above 127 such as
// 0xEE or 0xFF keep their bit pattern even where char is signed, and expected blocks can be
// written as plain numbers.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Prefixes s with its length as two little-endian bytes, low byte first; for a 300-byte path that
// is 0x2C then 0x01, since 300 is 0x012C. The high byte is narrowed to a char, so callers keep s
// under 65536 bytes.
std::string Str16(const std::string& s) {
    return Bytes({static_cast<int>(s.size() & 0xFF), static_cast<int>(s.size() >> 8)}) + s;
}

// Writes v as four little-endian bytes after reinterpreting it as unsigned, so 2048 becomes 00 08
// 00 00 and -1 becomes FF FF FF FF.
std::string Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return Bytes({static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                  static_cast<int>((u >> 16) & 0xFF), static_cast<int>(u >> 24)});
}

// Runs f and answers the client error code it raised, or nullopt when it did not raise.
template <class F>
std::optional<int> ClientErrorOf(F&& f) {
    try {
        f();
    } catch (const EIBClientError& e) {
        // Only EIBClientError is caught; any other exception, EConvertError among them, passes
        // through to the caller.
        return e.SqlCode;
    }
    return std::nullopt;
}

}  // namespace

// Every expected block begins with the bytes 2, 2. Names match without regard to case and may
// carry the isc_spb_ prefix. A value goes out with a one-byte length, so 255 bytes fit and 256
// raise 96. Unknown names raise 89, and names that are known but not accepted raise 88.
TEST(ServiceBytes, AttachBlocks) {
    struct Case {
        const char* what;
        std::vector<std::string> params;
        std::string block;  // expected block when no error
        int error;          // expected client error, 0 for none
    };
    // The two sizes straddle the one-byte length limit: 255 is the largest length that fits and
    // 256 is the first that does not.
    const std::string long256(256, 'p');
    const std::string long255(255, 'p');
    // Lines with no '=' or with nothing before it add no bytes, which leaves only the 2, 2 lead.
    // The name is not trimmed, so " user_name" counts as unknown.
    const Case cases[] = {
        {"credentials", {"user_name=sysdba", "password=secret"},
         Bytes({2, 2, 0x1C, 6}) + "sysdba" + Bytes({0x1D, 6}) + "secret", 0},
        {"upper case and prefix", {"USER_NAME=a", "isc_spb_password=x"},
         Bytes({2, 2, 0x1C, 1, 'a', 0x1D, 1, 'x'}), 0},
        {"empty value still sent", {"password="}, Bytes({2, 2, 0x1D, 0}), 0},
        {"value keeps blanks and later =", {"password= a=b "}, Bytes({2, 2, 0x1D, 5}) + " a=b ", 0},
        {"lines without a name skipped", {"x", "=v", "  =v", ""}, Bytes({2, 2}), 0},
        {"duplicates all sent", {"user_name=a", "user_name=b"},
         Bytes({2, 2, 0x1C, 1, 'a', 0x1C, 1, 'b'}), 0},
        {"255 bytes fit", {"password=" + long255}, Bytes({2, 2, 0x1D, 255}) + long255, 0},
        {"256 bytes refused", {"password=" + long256}, "", 96},
        {"unknown name", {"user_name=a", "lc_ctype=WIN1250"}, "", 89},
        {"leading blank is not the name", {" user_name=a"}, "", 89},
        {"known but not accepted", {"sql_role_name=R"}, "", 88},
        {"prefixed known but not accepted", {"isc_spb_verbose=1"}, "", 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == 0) {
            // Compares the whole block byte for byte, so item order and lead bytes are checked as
            // well as values.
            EXPECT_EQ(BuildServiceAttachBlock(c.params), c.block);
        } else {
            // The built block is thrown away and only the raised code is compared; a case that
            // succeeds when it should not yields nullopt and fails.
            EXPECT_EQ(ClientErrorOf([&] { BuildServiceAttachBlock(c.params); }), c.error);
        }
    }
}

// Setting a server name switches a Local protocol to TCP, and clearing the name switches back. The
// manager name gets the prefix "srv:" for TCP, "srv@" for SPX and a double-backslash form for
// named pipes.
TEST(ServiceBytes, ServiceManagerNameFollowsProtocolAndServer) {
    TIBServerProperties sp;
    EXPECT_EQ(sp.Protocol(), TProtocol::Local);
    EXPECT_EQ(sp.ServiceManagerName(), "service_mgr");
    sp.SetServerName("srv");
    EXPECT_EQ(sp.Protocol(), TProtocol::TCP);
    EXPECT_EQ(sp.ServiceManagerName(), "srv:service_mgr");
    sp.SetProtocol(TProtocol::SPX);
    EXPECT_EQ(sp.ServiceManagerName(), "srv@service_mgr");
    sp.SetProtocol(TProtocol::NamedPipe);
    // The escaped literal is the text \\srv\service_mgr.
    EXPECT_EQ(sp.ServiceManagerName(), "\\\\srv\\service_mgr");
    sp.SetServerName("");
    EXPECT_EQ(sp.Protocol(), TProtocol::Local);
    EXPECT_EQ(sp.ServiceManagerName(), "service_mgr");
    sp.SetServerName("srv");
    // Choosing Local clears the server name, so a Local protocol never sits alongside a server
    // name.
    sp.SetProtocol(TProtocol::Local);
    EXPECT_EQ(sp.ServerName(), "");
}

// Each case builds a start block through a service object and compares it byte for byte. Every
// block starts with the action code byte: 1 for a backup and 2 for a restore. Paths go out through
// Str16 with a two-byte length.
TEST(ServiceBytes, StartBlocks) {
    const std::string d = "/db/kalto.fdb_old", f = "/db/kalto.fbk", n = "/db/kalto.fdb_new";
    struct Case {
        const char* what;
        std::function<std::string()> build;
        std::string block;
    };
    // Returns a callable, so each case gets a fresh service when c.build() runs. setup fills the
    // fields, then BuildStartBlock must run before StartBlock is read; the action code is checked
    // on the way.
    auto backup = [](auto setup) {
        return [setup] {
            TIBBackupService b;
            setup(b);
            b.BuildStartBlock();
            EXPECT_EQ(b.ActionCode(), 1);
            return b.StartBlock();
        };
    };
    auto restore = [](auto setup) {
        return [setup] {
            TIBRestoreService r;
            setup(r);
            r.BuildStartBlock();
            EXPECT_EQ(r.ActionCode(), 2);
            return r.StartBlock();
        };
    };
    const Case cases[] = {
        {"wizard's backup",
         backup([&](TIBBackupService& b) {
             b.DatabaseName = d;
             b.Options = {TBackupOption::IgnoreLimbo, TBackupOption::NoGarbageCollection,
                          TBackupOption::NoDatabaseTriggers};
             b.Verbose = true;
             b.BackupFile = {f};
         }),
         Bytes({1, 0x6A}) + Str16(d) + Bytes({0x6C, 0x0A, 0x80, 0, 0, 0x6B, 5}) + Str16(f)},
        {"wizard's restore",
         restore([&](TIBRestoreService& r) {
             r.Verbose = true;
             r.BackupFile = {f};
             r.DatabaseName = {n};
         }),
         Bytes({2, 0x6C, 0, 0x20, 0, 0, 0x6B, 0x0A, 0, 0x10, 0, 0, 5}) + Str16(f) + Bytes({0x6A}) +
             Str16(n)},
        {"quiet backup without options",
         backup([&](TIBBackupService& b) {
             b.DatabaseName = d;
             b.BackupFile = {f};
         }),
         Bytes({1, 0x6A}) + Str16(d) + Bytes({0x6C, 0, 0, 0, 0, 5}) + Str16(f)},
        {"every backup option, factor, sized and blank file lines",
         backup([&](TIBBackupService& b) {
             b.DatabaseName = d;
             b.Options = {TBackupOption::IgnoreChecksums, TBackupOption::IgnoreLimbo,
                          TBackupOption::MetadataOnly, TBackupOption::NoGarbageCollection,
                          TBackupOption::OldMetadataDesc, TBackupOption::NonTransportable,
                          TBackupOption::ConvertExtTables};
             // A blocking factor of 3 appears in the block as byte 6 followed by Int32(3), placed
             // before the file entries.
             b.BlockingFactor = 3;
             // "x.fbk=2048" splits into a path and a size, sent as byte 7 plus Int32(2048). The
             // blank and empty lines are dropped. "  y.fbk" keeps its leading blanks in the path.
             b.BackupFile = {"x.fbk=2048", "   ", "", "  y.fbk"};
         }),
         Bytes({1, 0x6A}) + Str16(d) + Bytes({0x6C, 0x7F, 0, 0, 0, 6}) + Int32(3) + Bytes({5}) +
             Str16("x.fbk") + Bytes({7}) + Int32(2048) + Bytes({5}) + Str16("  y.fbk")},
        {"restore: page size 0 left out, buffers and sizes sent",
         restore([&](TIBRestoreService& r) {
             r.Options = {TRestoreOption::Replace, TRestoreOption::DeactivateIndexes};
             // A zero page size puts no item in the block, so only the buffers item (9 plus
             // Int32(75)) comes before the backup file.
             r.PageSize = 0;
             r.PageBuffers = 75;
             r.BackupFile = {f};
             // "a.fdb=1000" yields a path, then 0x0B plus Int32(1000). "b.fdb" yields only a path,
             // under the same 0x6A byte.
             r.DatabaseName = {"a.fdb=1000", "b.fdb"};
         }),
         Bytes({2, 0x6C, 0, 0x11, 0, 0, 9}) + Int32(75) + Bytes({5}) + Str16(f) + Bytes({0x6A}) +
             Str16("a.fdb") + Bytes({0x0B}) + Int32(1000) + Bytes({0x6A}) + Str16("b.fdb")},
        {"every restore option",
         restore([&](TIBRestoreService& r) {
             r.Options = {TRestoreOption::DeactivateIndexes, TRestoreOption::NoShadow,
                          TRestoreOption::NoValidityCheck, TRestoreOption::OneRelationAtATime,
                          TRestoreOption::Replace, TRestoreOption::CreateNewDB,
                          TRestoreOption::UseAllSpace};
             // With no backup file and no database line, the restore block holds only the code and
             // the options.
             r.PageSize = 0;
         }),
         Bytes({2, 0x6C, 0, 0x7F, 0, 0})},
        {"path longer than 255 bytes takes two length bytes",
         backup([&](TIBBackupService& b) { b.DatabaseName = std::string(300, 'd'); }),
         Bytes({1, 0x6A, 0x2C, 0x01}) + std::string(300, 'd') + Bytes({0x6C, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // build() runs here, inside the trace, so a failed ActionCode check inside a builder is
        // reported under the right case name.
        EXPECT_EQ(c.build(), c.block);
    }
}

TEST(ServiceBytes, StartBlockRefusals) {
    TIBBackupService b;
    EXPECT_EQ(ClientErrorOf([&] { b.BuildStartBlock(); }), 94);  // no database name
    // A start refused for a missing database records no action; the code stays 0.
    EXPECT_EQ(b.ActionCode(), 0);

    // A size too large for the block's four bytes.
    b.DatabaseName = "d";
    // 99999999999 is out of the signed 32-bit range that Int32 sizes use.
    b.BackupFile = {"x.fbk=99999999999"};
    try {
        b.BuildStartBlock();
        // Reached only if no exception is raised.
        FAIL();
    } catch (const EIBClientError&) {
        // Catching EIBClientError first makes a wrongly typed error fail the test, rather than
        // slip past the EConvertError handler.
        FAIL() << "a conversion error is not a client error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'99999999999' is not a valid integer value");
    }
    // The action is recorded before the block is complete.
    EXPECT_EQ(b.ActionCode(), 1);

    // A value two length bytes cannot describe is too long, not missing.
    b.BackupFile = {"x.fbk"};
    // 65536 bytes is one past the 65535 a two-byte length can hold. The message names parameter
    // 106, which is 0x6A, the byte written before the database path in the blocks above.
    b.DatabaseName = std::string(65536, 'd');
    EXPECT_EQ(test::ClientErrorOf([&] { b.BuildStartBlock(); }),
              std::make_pair(96, std::string("SPB value of start parameter 106 is longer than 65535 bytes")));

    // Before any start there is no output to ask for; detached there is nothing to start.
    TIBRestoreService r;
    // Asking for output before any start gives 93.
    EXPECT_EQ(ClientErrorOf([&] { r.NextOutputLine(); }), 93);
    // StartService on a detached service gives 90, the same code RequireAttached raises.
    EXPECT_EQ(ClientErrorOf([&] { r.StartService(); }), 90);
    EXPECT_EQ(ClientErrorOf([&] { r.RequireAttached(); }), 90);
    TIBControlService plain;
    // A control service builds an empty start block and raises nothing.
    plain.BuildStartBlock();
    EXPECT_EQ(plain.StartBlock(), "");

    // Both ends are checked: 0 and 65536 give 97, and 65535 is stored unchanged.
    EXPECT_EQ(ClientErrorOf([&] { r.SetBufferSize(0); }), 97);
    EXPECT_EQ(ClientErrorOf([&] { r.SetBufferSize(65536); }), 97);
    r.SetBufferSize(65535);
    EXPECT_EQ(r.BufferSize(), 65535);
}

// A file line is "path=size" only when a decimal size follows its last "="; anything else
// is a path, "=" and all (a directory named "a=b" must work).
TEST(ServiceBytes, FileLinesSplitOnlyBeforeADecimalSize) {
    struct Case {
        const char* line;
        std::string path;
        std::optional<int32_t> size;
    } cases[] = {
        {"x.fbk=2048", "x.fbk", 2048},
        {"x.fbk= 2048 ", "x.fbk", 2048},
        {"/dane/a=b/KALTO.fbk", "/dane/a=b/KALTO.fbk", std::nullopt},
        {"/dane/a=b/x.fbk=100", "/dane/a=b/x.fbk", 100},
        {"/dane/a=1/KALTO.fbk", "/dane/a=1/KALTO.fbk", std::nullopt},
        {"x.fbk=", "x.fbk=", std::nullopt},
        {"x.fbk=2k", "x.fbk=2k", std::nullopt},
        {"x.fbk=-5", "x.fbk=-5", std::nullopt},
    };
    // Builds the expected entry: a path byte and the Str16 path, plus a size byte and Int32 size
    // only when a size was split off. The backup uses bytes 5 and 7, the restore 0x6A and 0x0B.
    auto entry = [](const Case& c, int pathTag, int sizeTag) {
        return Bytes({pathTag}) + Str16(c.path) + (c.size ? Bytes({sizeTag}) + Int32(*c.size) : "");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh services for each line, so no earlier file lines carry over.
        TIBBackupService b;
        b.DatabaseName = "d";
        b.BackupFile = {c.line};
        b.BuildStartBlock();
        // "x.fbk= 2048 " shows that blanks around the size are trimmed. "x.fbk=", "2k" and "-5"
        // are not decimal sizes, so the whole line stays the path.
        EXPECT_EQ(b.StartBlock(), Bytes({1, 0x6A}) + Str16("d") + Bytes({0x6C, 0, 0, 0, 0}) + entry(c, 5, 7));
        // The restore reads its database lines the same way.
        TIBRestoreService r;
        // A zero page size keeps that item out, so the restore block is only the code and options
        // before the entry.
        r.PageSize = 0;
        r.DatabaseName = {c.line};
        r.BuildStartBlock();
        EXPECT_EQ(r.StartBlock(), Bytes({2, 0x6C, 0, 0x20, 0, 0}) + entry(c, 0x6A, 0x0B));
    }
}

// HeaderNumber finds the line that carries the label and reads the number after it. Tab
// indentation and trailing blanks do not matter.
TEST(ServiceBytes, HeaderNumbers) {
    // Header page lines as the 3.0 statistics service sends them.
    const std::vector<std::string> header = {
        "Database header page information:", "\tFlags\t\t\t0", "\tNext transaction\t1234 ",
        "\tNext attachment ID\t16 ", "\tAttributes\t\tforce write, single-user maintenance "};
    EXPECT_EQ(HeaderNumber(header, "Next transaction"), 1234);
    EXPECT_EQ(HeaderNumber(header, "Next attachment ID"), 16);
    EXPECT_EQ(HeaderNumber(header, "Oldest snapshot"), std::nullopt);
    EXPECT_EQ(HeaderNumber(header, "Attributes"), std::nullopt);  // no number follows
    // Twenty nines overflow a 64-bit integer; the result is nullopt, not an error.
    EXPECT_EQ(HeaderNumber({"Next transaction\t99999999999999999999"}, "Next transaction"), std::nullopt);
    // Just under the signed 64-bit maximum, so it still converts.
    EXPECT_EQ(HeaderNumber({"Next transaction\t9223372036854775800"}, "Next transaction"),
              9223372036854775800LL);
    EXPECT_EQ(HeaderNumber({}, "Next transaction"), std::nullopt);
}

TEST(ServiceBytes, AttachRefusalsBeforeAnythingIsSent) {
    TIBServerProperties sp;
    // The protocol is set directly to TCP with an empty name. Attaching then gives 92.
    sp.SetProtocol(TProtocol::TCP);  // no server name
    sp.LoginPrompt = false;
    EXPECT_EQ(ClientErrorOf([&] { sp.SetActive(true); }), 92);

    // A name too long for the call is too long, not missing.
    sp.SetServerName(std::string(70000, 's'));
    EXPECT_EQ(test::ClientErrorOf([&] { sp.SetActive(true); }),
              std::make_pair(96, std::string("SPB value of service manager name is longer than 65535 bytes")));
    EXPECT_FALSE(sp.Active());
    // The attach block check reports the one-byte limit by the parameter's name.
    EXPECT_EQ(test::ClientErrorOf([] { BuildServiceAttachBlock({"password=" + std::string(256, 'p')}); }),
              std::make_pair(96, std::string("SPB value of password is longer than 255 bytes")));

    sp.SetServerName("127.0.0.1");
    sp.LoginPrompt = true;
    sp.SetParams({"user_name=SYSDBA"});
    // The dialog gets the server name and the user taken from Params. Answering false stops the
    // attach with 10.
    sp.LoginDialog = [](const std::string& server, std::string& user, std::string&) {
        EXPECT_EQ(server, "127.0.0.1");
        EXPECT_EQ(user, "SYSDBA");
        return false;
    };
    EXPECT_EQ(ClientErrorOf([&] { sp.SetActive(true); }), 10);

    // A prompt answer replaces the lines it finds and adds the ones missing; the bad line
    // then stops the attach before anything goes out.
    sp.LoginDialog = [](const std::string&, std::string& user, std::string& password) {
        user = "u";
        password = std::string(40, 'p');
        return true;
    };
    // The prefixed user line is rewritten in place as "user_name=u", the role line is kept, and
    // the missing password is added at the end. The 40-character answer is cut to 31 characters,
    // as the expected Params show.
    sp.SetParams({"isc_spb_user_name=x", "role=r"});
    // "role" is not a known name, so the attach stops with 89 after the prompt. Params still keep
    // the edited lines.
    EXPECT_EQ(ClientErrorOf([&] { sp.SetActive(true); }), 89);
    EXPECT_EQ(sp.Params(), (std::vector<std::string>{"user_name=u", "role=r",
                                                     "password=" + std::string(31, 'p')}));
    EXPECT_FALSE(sp.Active());

    // OnLogin edits a copy of the lines, which then replace Params.
    sp.LoginDialog = nullptr;
    // With LoginDialog cleared, OnLogin runs with the service itself and a copy of the lines. The
    // copy replaces Params even though the role line then fails with 88.
    sp.OnLogin = [&](TIBCustomService& service, std::vector<std::string>& lines) {
        EXPECT_EQ(&service, &sp);
        lines = {"user_name=a", "isc_spb_sql_role_name=r"};
    };
    EXPECT_EQ(ClientErrorOf([&] { sp.SetActive(true); }), 88);
    EXPECT_EQ(sp.Params(), (std::vector<std::string>{"user_name=a", "isc_spb_sql_role_name=r"}));
}

// Each case passes one reply to one of four parsers. Good replies must raise nothing, and every
// bad one must raise 95: a missing closing byte, text running past the end, a wrong tag, a
// negative count, or a count larger than the reply can hold.
TEST(ServiceBytes, ReplyParsers) {
    enum Kind { Usage, Config, Version, Line };
    struct Case {
        const char* what;
        Kind kind;
        std::string reply;
        bool ok;
    };
    // The counts 3 and 2 are followed by two path items and the closing 127.
    const std::string usage2 = Bytes({50, 5}) + Int32(3) + Bytes({6}) + Int32(2) + Bytes({106}) +
                               Str16("/a.fdb") + Bytes({106}) + Str16("/b.fdb") + Bytes({127});
    // Four counted strings with no end byte; the config cases add the 1 that ends the reply.
    const std::string env = Bytes({59}) + Str16("/root/") + Bytes({60}) + Str16("/lock/") +
                            Bytes({61}) + Str16("/msg/") + Bytes({58}) + Str16("/sec.fdb");
    const Case cases[] = {
        {"usage: none in use", Usage, Bytes({50, 5}) + Int32(0) + Bytes({6}) + Int32(0) + Bytes({127}), true},
        {"usage: two names", Usage, usage2, true},
        {"usage: more names than counted", Usage,
         Bytes({50, 5}) + Int32(3) + Bytes({6}) + Int32(1) + Bytes({106}) + Str16("/a.fdb") +
             Bytes({106}) + Str16("/b.fdb") + Bytes({127}),
         true},
        {"usage: without the closing 127", Usage, usage2.substr(0, usage2.size() - 1), false},
        {"usage: name cut short", Usage, usage2.substr(0, usage2.size() - 4), false},
        {"usage: truncated reply", Usage, Bytes({2}) + usage2.substr(1), false},
        {"usage: wrong tag before a name", Usage,
         Bytes({50, 5}) + Int32(0) + Bytes({6}) + Int32(0) + Bytes({105}) + Str16("x") + Bytes({127}),
         false},
        {"usage: negative count", Usage, Bytes({50, 5}) + Int32(0) + Bytes({6}) + Int32(-1) + Bytes({127}), false},
        {"usage: count beyond the reply", Usage,
         Bytes({50, 5}) + Int32(0) + Bytes({6}) + Int32(0x7FFFFFFF) + Bytes({127}), false},
        {"config: no settings cluster", Config, env + Bytes({1}), true},
        {"config: settings cluster", Config,
         Bytes({53, 4}) + Int32(1024) + Bytes({9}) + Int32(-1) + Bytes({127}) + env + Bytes({1}), true},
        {"config: without the end", Config, env, false},
        {"config: settings without 127", Config, Bytes({53, 4}) + Int32(1024), false},
        {"config: unknown item", Config, Bytes({2, 1}), false},
        {"config: string length past the end", Config, Bytes({59, 0xFF, 0x7F, 'a', 1}), false},
        {"version: any order", Version,
         Bytes({55}) + Str16("LI-V3.0.11.33637 Firebird 3.0") + Bytes({54}) + Int32(2) +
             Bytes({56}) + Str16("Firebird/Linux"),
         true},
        {"version: truncated", Version, Bytes({2}) + Bytes({54}) + Int32(2), false},
        {"version: only two items", Version, Bytes({54}) + Int32(2) + Bytes({55}) + Str16("v"), false},
        {"line: end of output", Line, Bytes({0x3E, 0, 0, 1}), true},
        {"line: text", Line, Bytes({0x3E}) + Str16("gbak: text") + Bytes({1}), true},
        {"line: missing end byte", Line, Bytes({0x3E}) + Str16("gbak: text") + Bytes({2}), false},
        {"line: cut short", Line, Bytes({0x3E}) + Str16("gbak: text"), false},
        {"line: wrong item", Line, Bytes({0x3F, 0, 0, 1}), false},
        {"line: empty reply", Line, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The span only views the case's string, which lives for the whole iteration.
        const std::span<const char> reply(c.reply.data(), c.reply.size());
        // Fresh result objects on each call, so no case sees another's values.
        auto parse = [&] {
            TDatabaseInfo usage;
            TConfigParams config;
            TVersionInfo version;
            bool atEnd = false;
            switch (c.kind) {
            case Usage: ParseDatabaseUsageReply(reply, usage); break;
            case Config: ParseConfigurationReply(reply, config); break;
            case Version: ParseVersionReply(reply, version); break;
            case Line: ParseOutputLineReply(reply, atEnd); break;
            }
        };
        if (c.ok) EXPECT_EQ(ClientErrorOf(parse), std::nullopt);
        else EXPECT_EQ(ClientErrorOf(parse), 95);
    }
}

TEST(ServiceBytes, ReplyValues) {
    TDatabaseInfo usage;
    const std::string more = Bytes({50, 5}) + Int32(3) + Bytes({6}) + Int32(1) + Bytes({106}) +
                             Str16("/a.fdb") + Bytes({106}) + Str16("/b.fdb") + Bytes({127, 0xEE});
    // The count says one database but both paths are kept. The 0xEE after 127 is ignored.
    ParseDatabaseUsageReply({more.data(), more.size()}, usage);
    EXPECT_EQ(usage.AttachmentCount, 3);
    EXPECT_EQ(usage.DatabaseCount, 1);
    EXPECT_EQ(usage.DatabasePaths, (std::vector<std::string>{"/a.fdb", "/b.fdb"}));
    const std::string fewer = Bytes({50, 5}) + Int32(1) + Bytes({6}) + Int32(2) + Bytes({106}) +
                              Str16("/c.fdb") + Bytes({127}) + std::string(16, '\0');
    // Reusing usage shows that the paths are replaced, not appended to. A count of 2 with one name
    // gives an empty second path, and the zero bytes after 127 are ignored.
    ParseDatabaseUsageReply({fewer.data(), fewer.size()}, usage);
    EXPECT_EQ(usage.DatabasePaths, (std::vector<std::string>{"/c.fdb", ""}));

    // Values of missing items stay; a 0 byte ends a counted text early.
    TConfigParams config;
    // Preset values that the replies below must leave alone or replace.
    config.FileSettings.SettingKeys = {7};
    config.FileSettings.SettingValues = {70};
    config.LockDirectory = "kept";
    // The seven-byte string keeps its inner 0 byte, so the counted text holds "/ro", a 0 byte and
    // "ot/".
    const std::string cfg = Bytes({59}) + Str16(std::string("/ro\0ot/", 7)) + Bytes({61}) +
                            Str16("/msg/") + Bytes({1});
    ParseConfigurationReply({cfg.data(), cfg.size()}, config);
    EXPECT_EQ(config.RootDirectory, "/ro");
    EXPECT_EQ(config.LockDirectory, "kept");
    EXPECT_EQ(config.MessageDirectory, "/msg/");
    // No settings cluster in this reply, so the keys stay {7}.
    EXPECT_EQ(config.FileSettings.SettingKeys, std::vector<int32_t>{7});
    const std::string settings = Bytes({53, 4}) + Int32(1024) + Bytes({9}) + Int32(-1) +
                                 Bytes({127, 1});
    ParseConfigurationReply({settings.data(), settings.size()}, config);
    // The cluster replaces the keys, so they become {4, 9} and not {7, 4, 9}.
    EXPECT_EQ(config.FileSettings.SettingKeys, (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(config.FileSettings.SettingValues, (std::vector<int32_t>{1024, -1}));

    TVersionInfo version;
    // The items come in a different order from the earlier test and are still matched by tag.
    const std::string ver = Bytes({56}) + Str16("impl") + Bytes({55}) + Str16("LI-V3.0") +
                            Bytes({54}) + Int32(2);
    ParseVersionReply({ver.data(), ver.size()}, version);
    EXPECT_EQ(version.VersionText, "LI-V3.0");
    EXPECT_EQ(version.ImplementationText, "impl");
    EXPECT_EQ(version.ManagerVersion, 2);

    // Starts true, so the text line below must set it to false.
    bool atEnd = true;
    const std::string line = Bytes({0x3E}) + Str16("gbak: x") + Bytes({1});
    EXPECT_EQ(ParseOutputLineReply({line.data(), line.size()}, atEnd), "gbak: x");
    EXPECT_FALSE(atEnd);
    const std::string end = Bytes({0x3E, 0, 0, 1});
    EXPECT_EQ(ParseOutputLineReply({end.data(), end.size()}, atEnd), "");
    EXPECT_TRUE(atEnd);
    const std::string bad = Bytes({0x3E, 0, 0, 2});
    EXPECT_EQ(ClientErrorOf([&] { ParseOutputLineReply({bad.data(), bad.size()}, atEnd); }), 95);
    EXPECT_TRUE(atEnd);  // unchanged by a malformed reply
}

// A read given a time-out: the server marks a reply that came without a complete line; such
// a reply never ends the output, and a read that asked for no time-out refuses it.
TEST(ServiceBytes, OutputLineAfterTimeOut) {
    struct Case {
        const char* what;
        std::string reply;
        std::string text;
        bool atEnd;
        bool timedOut;
    };
    const Case cases[] = {
        {"nothing in time", Bytes({0x3E, 0, 0, 64, 1}), "", false, true},
        {"part of a line in time", Bytes({0x3E}) + Str16("gbak:10") + Bytes({64, 1}), "gbak:10",
         false, true},
        {"a line", Bytes({0x3E}) + Str16("gbak: x ") + Bytes({1}), "gbak: x ", false, false},
        {"the end", Bytes({0x3E, 0, 0, 1}), "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both flags start opposite to the expected values, so the parser must write each of them.
        bool atEnd = !c.atEnd;
        bool timedOut = !c.timedOut;
        EXPECT_EQ(ParseOutputLineReply({c.reply.data(), c.reply.size()}, atEnd, timedOut), c.text);
        EXPECT_EQ(atEnd, c.atEnd);
        EXPECT_EQ(timedOut, c.timedOut);
        bool plainEnd = false;
        // The overload without a time-out flag refuses every reply that carries the byte 64, and
        // accepts the rest.
        const auto plain = ClientErrorOf([&] { ParseOutputLineReply({c.reply.data(), c.reply.size()}, plainEnd); });
        if (c.timedOut) EXPECT_EQ(plain, 95);
        else EXPECT_EQ(plain, std::nullopt);
    }
    // The time-out byte with no closing 1 after it is still malformed, even for the time-out
    // overload.
    const std::string cut = Bytes({0x3E, 0, 0, 64});
    bool atEnd = false;
    bool timedOut = false;
    EXPECT_EQ(ClientErrorOf([&] { ParseOutputLineReply({cut.data(), cut.size()}, atEnd, timedOut); }), 95);
}
