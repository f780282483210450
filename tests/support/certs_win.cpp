/*
 * Decodes a PEM file to DER bytes and hands them to the current user's root store. Each step that
 * fails returns its own message at once, and the store is closed whether or not the add succeeded.
 */
#include "tests/support/certs_win.h"

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

std::string trustRootCertificate(const std::wstring& pemPath) {
    std::ifstream in(pemPath.c_str(), std::ios::binary);
    if (!in) return "cannot read the CA certificate";
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Without a buffer the first call only reports the size needed. The header format expects
    // BEGIN and END lines, so a bare DER file is turned away here.
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return "the CA file is not a PEM certificate";
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return "the CA file is not a PEM certificate";

    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return "cannot open the current user's Root store";
    // Replacing an existing copy lets the same certificate be added again on later runs without an
    // error.
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added ? std::string() : "CertAddEncodedCertificateToStore failed";
}

} // namespace testsupport
