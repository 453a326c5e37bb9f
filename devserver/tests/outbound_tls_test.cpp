// The policy client over https: a pinned loopback connection to a local TLS server whose
// certificate is issued, for a given name, by a throwaway authority made here.

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "integrations/outbound/client.h"

namespace outbound = integrations::outbound;
using namespace std::chrono_literals;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// A fresh P-256 pair on every call, so each TlsServer signs with an authority of its own.
Key new_key() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key) {
        throw std::runtime_error("cannot make a key");
    }
    return key;
}

// `value` is written in OpenSSL's extension syntax, such as "critical,CA:TRUE" or "DNS:localhost",
// and parsed for the extension type `nid`.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
        throw std::runtime_error("cannot add a certificate extension");
    }
    // X509_add_ext stores a copy, so the original still belongs to this function.
    X509_EXTENSION_free(extension);
}

// A certificate for `common_name`, signed by the issuer (itself when none is given).
Certificate issue(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                  const char* alt_name, long serial) {
    Certificate certificate(X509_new(), &X509_free);
    X509* cert = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets are in seconds from now: valid since an hour ago, for another 24 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer the certificate names itself. Its subject must already be set here, because
    // the next step copies the signer's subject into the issuer field.
    X509* signer = issuer != nullptr ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    // `alt_name` also picks the kind of certificate: null makes an authority allowed to sign
    // others, a value such as "DNS:localhost" makes a server certificate that cannot.
    if (alt_name == nullptr) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert, signer, NID_subject_alt_name, alt_name);
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, so 0 means failure.
    if (X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign a certificate");
    }
    return certificate;
}

// A TLS server on loopback presenting a certificate for `name`, and the authority's PEM file.
class TlsServer {
  public:
    // The initialisers run in the order the members are declared: the authority must exist before
    // it can sign the server's certificate, and that certificate and its key before m_server takes
    // them. For "localhost" the alternative name becomes "DNS:localhost".
    explicit TlsServer(const char* name)
        : m_authority_key(new_key()),
          m_authority(
              issue(m_authority_key.get(), "Autoridade de teste", nullptr, nullptr, nullptr, 1)),
          m_key(new_key()),
          m_certificate(issue(m_key.get(), name, m_authority.get(), m_authority_key.get(),
                              (std::string{"DNS:"} + name).c_str(), 2)),
          m_server(m_certificate.get(), m_key.get()) {
        // mkdtemp replaces the six X characters in place, so `folder` holds the real, unique path
        // afterwards.
        std::string folder = (std::filesystem::temp_directory_path() / "outbound-tls-XXXXXX");
        if (mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder");
        }
        m_folder = folder;
        FILE* file = std::fopen(authority_file().c_str(), "w");
        if (file == nullptr || PEM_write_X509(file, m_authority.get()) != 1) {
            throw std::runtime_error("cannot write the authority");
        }
        // Closing flushes the PEM to disk before a client is pointed at it.
        std::fclose(file);
        // Echoes the Host header, letting a test see which name the client sent although the
        // server listens on 127.0.0.1.
        m_server.Get("/ping", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("Host: " + req.get_header_value("Host"), "text/plain");
        });
        // Binding before the thread starts means the port the system chose is known by the time
        // the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Up to 5000 sleeps of at least 1 ms, ending early once the server reports that it is
        // running.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // stop() makes listen_after_bind() return; joining first would wait forever.
    ~TlsServer() {
        m_server.stop();
        m_thread.join();
        std::filesystem::remove_all(m_folder);
    }

    std::string authority_file() const { return (m_folder / "autoridade.pem").string(); }
    int port() const { return m_port; }

  private:
    Key m_authority_key;
    Certificate m_authority;
    Key m_key;
    Certificate m_certificate;
    // Holds raw pointers from the members above, so it is declared after them: built later,
    // destroyed earlier.
    httplib::SSLServer m_server;
    std::filesystem::path m_folder;
    int m_port = 0;
    std::thread m_thread;
};

// `sandbox_origin` must be set, since it is dereferenced here. A new Client for each call takes
// the options as they stand at that moment.
outbound::Result ping(const outbound::Options& options) {
    outbound::Request request;
    request.organization_id = "org-a";
    request.url = *options.sandbox_origin + "/ping";
    request.timeout = 5s;
    return outbound::Client(options).send(request);
}

// Both requests go to the same server and URL with just `ca_file` changed, so the differing
// outcomes come down to which authorities are trusted.
TEST(OutboundTls, VerifiesTheCertificateForTheNameWhileDialingThePinnedAddress) {
    TlsServer server("localhost");
    outbound::Options options;
    options.sandbox_origin = "https://localhost:" + std::to_string(server.port());

    // Trusting the authority that issued it, the name the certificate carries succeeds.
    options.ca_file = server.authority_file();
    const outbound::Result trusted = ping(options);
    // ASSERT rather than EXPECT, so that answer() is not read from a failed result.
    ASSERT_TRUE(trusted.ok()) << trusted.failure().message;
    EXPECT_EQ(trusted.answer().body, "Host: localhost:" + std::to_string(server.port()));

    // The system's roots do not know the authority.
    options.ca_file.clear();
    const outbound::Result unknown = ping(options);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.failure().code, outbound::FailureCode::tls_failed);
}

// The issuing authority is trusted here, which leaves the name as the mismatch: the URL says
// localhost, the certificate outro.varnel.test.
TEST(OutboundTls, RefusesACertificateIssuedForAnotherName) {
    TlsServer server("outro.varnel.test");
    outbound::Options options;
    options.sandbox_origin = "https://localhost:" + std::to_string(server.port());
    options.ca_file = server.authority_file();

    const outbound::Result result = ping(options);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().code, outbound::FailureCode::tls_failed) << result.failure().message;
}

}  // namespace
