// Loading the client library by name: the real library, a missing one, and one that lacks
// entry points.
#include <gtest/gtest.h>

#include "ClientLibrary.h"
#include "client/IB.h"
#include "client/IBIntf.h"

using namespace kalto;

namespace {

// Puts the real library back whatever a test did to the binding.
class BindingTest : public ::testing::Test {
protected:
    void TearDown() override {
        UnloadClientLibrary();
        SetClientLibraryNames(DefaultClientLibraryNames());
        EnsureClientLoaded();
    }
};

}  // namespace

TEST_F(BindingTest, RealLibraryBindsEveryEntryPoint) {
    UnloadClientLibrary();
    EnsureClientLoaded();
    ASSERT_TRUE(ClientLoaded());
    // libfbclient.so.2 resolves to libfbclient.so.3.0.x; the Windows tests' stand-in carries
    // the version resource of a 2.5 client.
    EXPECT_EQ(ClientVersion(), test::StandInClientLibrary() ? 2 : 3);
    const ClientApi& api = Api();
    EXPECT_NE(api.isc_attach_database, nullptr);
    EXPECT_NE(api.isc_service_start, nullptr);
    EXPECT_NE(api.isc_rollback_retaining, nullptr);
    // No XML library on this platform: its calls are stubs that raise.
    try {
        api.isc_dsql_xml_fetch(nullptr, nullptr, 0, nullptr, nullptr);
        FAIL();
    } catch (const EIBClientError& e) {
        EXPECT_EQ(e.SqlCode, 0);
        EXPECT_EQ(e.Message,
                  "isc_dsql_xml_fetch  is an InterBase 6.5 function. Please upgrade to "
                  "InterBase 6.5 to use this functonality");
    }
}

TEST_F(BindingTest, MissingLibraryRaisesClientError1AndIsTriedAgain) {
    UnloadClientLibrary();
    SetClientLibraryNames({"libkalto-no-such-client.so"});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            EnsureClientLoaded();
            FAIL();
        } catch (const EIBClientError& e) {
            EXPECT_EQ(e.SqlCode, 1);
        }
    }
    // Once the library can be found, the next attempt loads it.
    SetClientLibraryNames({"libkalto-no-such-client.so", DefaultClientLibraryNames().front()});
    EXPECT_NO_THROW(EnsureClientLoaded());
    EXPECT_TRUE(ClientLoaded());
}

TEST_F(BindingTest, LibraryLackingAnEntryPointIsNeverLeftHalfBound) {
    UnloadClientLibrary();
    SetClientLibraryNames({KALTO_FAKE_CLIENT});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            EnsureClientLoaded();
            FAIL();
        } catch (const EOSError& e) {
            EXPECT_NE(std::string(e.Message).find("isc_sql_interprete"), std::string::npos)
                << e.Message;
        }
        EXPECT_FALSE(ClientLoaded());
        EXPECT_EQ(Api().BLOB_get, nullptr);
    }
}
