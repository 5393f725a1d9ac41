// A failed attach against the local server gives the server's own text.
#include <gtest/gtest.h>

#include "TestServer.h"
#include "client/IB.h"
#include "client/IBIntf.h"

using namespace kalto;

// The test uses the raw client call instead of a TIBDatabase, so what it checks is how
// RaiseServerError turns the thread's status vector into an exception.
TEST(ServerError, WrongPasswordGivesTheServersText) {
    EnsureClientLoaded();
    const std::string dir = test::MakeTestDir("attach");
    const std::string db = dir + "/a.fdb";
    test::CreateDatabase(db);

    const std::string user = "SYSDBA", password = "wrong-password";
    std::string dpb;
    // The block is built by hand: a version byte, then each item as its tag, a single length byte
    // and the bytes. For "SYSDBA" that is the tag, 6, then six characters. The char cast limits
    // each value to 255 bytes.
    dpb += static_cast<char>(isc_dpb_version1);
    dpb += static_cast<char>(isc_dpb_user_name);
    dpb += static_cast<char>(user.size());
    dpb += user;
    dpb += static_cast<char>(isc_dpb_password);
    dpb += static_cast<char>(password.size());
    dpb += password;
    const std::string name = test::Host() + ":" + db;
    isc_db_handle handle = 0;
    ISC_STATUS rc = Api().isc_attach_database(ThreadStatusVector(), 0, name.c_str(), &handle,
                                              static_cast<short>(dpb.size()), dpb.data());
    // A positive return means the status vector holds an error. The handle must still be zero,
    // because nothing was attached.
    ASSERT_GT(rc, 0);
    EXPECT_EQ(handle, 0u);
    try {
        // RaiseServerError takes no argument and works from the thread's status vector that the
        // failed attach filled. Any client call made in between could replace that content.
        RaiseServerError();
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.Message,
                  "Your user name and password are not defined. Ask your database administrator "
                  "to set up a Firebird login");
        EXPECT_EQ(e.GdsCode, 335544472);
        EXPECT_EQ(e.SqlCode, -902);
    }
}
