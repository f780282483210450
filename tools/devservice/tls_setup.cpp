/*
 * Provides the CA and the localhost certificate that the service uses, reading them from a folder
 * and making them when they are absent or unusable. ensureCertificates settles the CA first, then
 * the server certificate signed by it, so a new CA always brings a new server certificate. Files
 * that are missing, unreadable or do not fit together lead to new ones, while a failure to
 * generate, sign or write is returned as an error. OpenSSL objects are held in unique_ptrs, so
 * early returns release them.
 */
#include "tools/devservice/tls_setup.h"

#include "tools/devservice/crypto_util.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devservice {

namespace {

// One deleter for several OpenSSL types; the pointer's type picks the overload.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

// In seconds, as X509_gmtime_adj and time_t count. The longest span used, 3650 days, is 315360000
// seconds and fits a 32-bit long.
constexpr long kDay = 24L * 3600;

// Takes the earliest error from OpenSSL's queue for this thread. When the queue is empty, as after
// a failure outside OpenSSL, the text is just what was passed in.
std::string opensslError(const char* what) {
    const unsigned long code = ERR_get_error();
    char buffer[256] = "";
    if (code) ERR_error_string_n(code, buffer, sizeof buffer);
    return std::string(what) + (code ? std::string(": ") + buffer : std::string());
}

// Null stands for a missing file as well as for one that does not parse; ensureCertificates treats
// both as a reason to make a new key.
Key readKey(const std::string& path) {
    Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Reads the first certificate in the file. In server.pem that is the leaf, with the CA after it.
Cert readCert(const std::string& path) {
    Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Written to a temporary name and renamed, so a reader never sees half a file; keys are
// created owner-only from the start.
Result<void> writePem(const std::string& path, bool secret, const std::function<int(BIO*)>& write) {
    // Next to the target, so that the rename stays within one file system and replaces the old
    // file in one step.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, secret ? 0600 : 0644);
    if (fd < 0) return fail("tls", "cannot create " + temporary);
    FILE* file = fdopen(fd, "w");
    // Until fdopen succeeds the descriptor has to be closed by hand; afterwards it belongs to the
    // FILE.
    if (!file) {
        ::close(fd);
        return fail("tls", "cannot open " + temporary);
    }
    // BIO_CLOSE hands the FILE to the BIO. If the BIO cannot be made, the FILE still has to be
    // closed here.
    Bio bio(BIO_new_fp(file, BIO_CLOSE));
    if (!bio) {
        std::fclose(file);
        return fail("tls", "cannot open " + temporary);
    }
    const bool ok = write(bio.get()) == 1;
    // Flushes and closes the file before the rename, so that the whole content is under the final
    // name.
    bio.reset();
    // On failure the temporary file is removed and an earlier file at path stays as it was.
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("tls", opensslError(("cannot write " + path).c_str()));
    }
    return {};
}

// The context tells OpenSSL whose keys the values "hash" and "keyid" refer to, so the subject's
// public key must be set before this is called. For a self-signed certificate issuer and cert are
// the same object.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    // X509_add_ext stores a copy, so ext is freed here whether or not it succeeds; -1 appends it
    // at the end.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes a self-signed certificate, and issuerKey must then belong to subjectKey.
// Signing comes last because the signature covers every field set before it.
Result<Cert> makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                             long days, bool ca) {
    Cert cert(X509_new());
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    // 120 random bits take 15 bytes, within the 20 that X.509 allows for a serial number. Versions
    // count from zero, so 2 means version 3, which extensions require.
    if (!cert || !serial || !BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        X509_set_version(cert.get(), 2) != 1) {
        return std::unexpected(Failure{"tls", opensslError("certificate setup failed")});
    }
    // A little slack backwards so that clocks a few minutes apart agree it is valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velquin development"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // Verification finds the issuer by name, so this must equal the CA's subject name exactly.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), subjectKey);
    X509* signer = issuer ? issuer : cert.get();
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (ca) {
        // pathlen:0 lets this CA sign server certificates but no further CAs below it.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // X509_sign returns the size of the signature, not 1, hence the test for a positive value.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) {
        return std::unexpected(Failure{"tls", opensslError("certificate signing failed")});
    }
    return cert;
}

// The leaf is reused while it chains to the CA and has at least a day left.
bool leafUsable(X509* leaf, X509* ca, EVP_PKEY* leafKey) {
    // Null arguments are expected here, since readKey and readCert return null for files that do
    // not exist yet.
    if (!leaf || !ca || !leafKey || X509_check_private_key(leaf, leafKey) != 1) return false;
    // The store holds just this CA, so certificates trusted by the system do not count. It is
    // declared before the context, which refers to it and so has to be destroyed first.
    std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, Free> ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), ca) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf, nullptr) != 1) {
        return false;
    }
    // Checks the dates as well as the signature, so a leaf that has expired fails here already.
    if (X509_verify_cert(ctx.get()) != 1) return false;
    std::time_t tomorrow = std::time(nullptr) + kDay;
    // X509_cmp_time returns 0 on error, so an unreadable end date also counts as unusable.
    return X509_cmp_time(X509_get0_notAfter(leaf), &tomorrow) > 0;
}

} // namespace

// The folder must already exist; nothing here creates it.
Result<TlsFiles> ensureCertificates(const std::string& dir) {
    TlsFiles files{dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};

    Key caKey = readKey(files.caKey);
    Cert caCert = readCert(files.caCert);
    bool newCa = false;
    // Key and certificate are replaced as a pair, even when just one is missing or they do not
    // match.
    if (!caKey || !caCert || X509_check_private_key(caCert.get(), caKey.get()) != 1) {
        caKey.reset(EVP_RSA_gen(2048));
        if (!caKey) return fail("tls", opensslError("CA key generation failed"));
        // A name of its own: each stand-in's folder has its own CA, and a Wine prefix that trusts
        // two of one name may check a certificate against the wrong one.
        const std::string name = "Velquin development CA " + randomHex(4);
        auto made = makeCertificate(caKey.get(), name.c_str(), nullptr, caKey.get(), 3650, true);
        if (!made) return std::unexpected(made.error());
        caCert = std::move(*made);
        // If the run stops between the two writes, the new key does not match the old or absent
        // certificate, and the next start makes a new pair.
        if (auto w = writePem(files.caKey, true,
                              [&](BIO* b) {
                                  return PEM_write_bio_PrivateKey(b, caKey.get(), nullptr, nullptr, 0,
                                                                  nullptr, nullptr);
                              });
            !w) {
            return std::unexpected(w.error());
        }
        if (auto w =
                writePem(files.caCert, false, [&](BIO* b) { return PEM_write_bio_X509(b, caCert.get()); });
            !w) {
            return std::unexpected(w.error());
        }
        newCa = true;
    }

    Key leafKey = readKey(files.serverKey);
    Cert leaf = readCert(files.serverCert);
    // A leaf from before the CA was replaced carries the old CA's signature, so it is not worth
    // checking.
    if (newCa || !leafUsable(leaf.get(), caCert.get(), leafKey.get())) {
        leafKey.reset(EVP_RSA_gen(2048));
        if (!leafKey) return fail("tls", opensslError("server key generation failed"));
        auto made = makeCertificate(leafKey.get(), "localhost", caCert.get(), caKey.get(), 397, false);
        if (!made) return std::unexpected(made.error());
        leaf = std::move(*made);
        if (auto w = writePem(files.serverKey, true,
                              [&](BIO* b) {
                                  return PEM_write_bio_PrivateKey(b, leafKey.get(), nullptr, nullptr, 0,
                                                                  nullptr, nullptr);
                              });
            !w) {
            return std::unexpected(w.error());
        }
        // The order matters: a TLS server's chain starts with its own certificate, and readCert
        // takes the first one on the next start. The result is 1 only if both writes succeed, as
        // writePem expects.
        if (auto w = writePem(files.serverCert, false,
                              [&](BIO* b) {
                                  return PEM_write_bio_X509(b, leaf.get()) == 1 &&
                                                 PEM_write_bio_X509(b, caCert.get()) == 1
                                             ? 1
                                             : 0;
                              });
            !w) {
            return std::unexpected(w.error());
        }
    }
    return files;
}

} // namespace devservice
