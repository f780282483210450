// trustca PEM-FILE: adds a local development CA to the current user's Root store, so the app
// reaches the stand-in service over verified TLS. Certificate checks are never turned off.
#include "tests/support/certs_win.h"
#include "tests/support/paths_win.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: trustca PEM-FILE\n", stderr);
        return 2;
    }
    const std::string err = testsupport::trustRootCertificate(testsupport::hostPath(argv[1]));
    if (!err.empty()) {
        std::fprintf(stderr, "trustca: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
