// Entry point of the upgrade wizard.
#include <cstdio>

#include "client/IB.h"
#include "client/IBIntf.h"

int main() {
    try {
        kalto::EnsureClientLoaded();
        std::printf("Firebird client library loaded (major version %d).\n", kalto::ClientVersion());
        return 0;
    } catch (const kalto::Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
