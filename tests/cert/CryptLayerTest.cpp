// The certificate layer: system stores as folders, the collection's search
// order, the issuer lookup with its flags and errors, decoding and names.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/crypt/Crypt.h"
#include "platform/text/LastError.h"
#include "platform/text/LocalMemory.h"
#include "tests/cert/TestPki.h"

using namespace certtest;
using namespace crypt32;

namespace {

// Copies the bytes out, so the result stays valid after the caller's context has been released.
std::vector<unsigned char> Encoded(PCCERT_CONTEXT context)
{
    return std::vector<unsigned char>(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
}

// Searches with CERT_FIND_EXISTING, which asks for this very certificate rather than one with a
// like name. Both the context made for the search and the one found are released before the
// return. On a miss the last error is left for the caller to read.
bool StoreHolds(HCERTSTORE store, const Issued& cert)
{
    CertContextPtr wanted(cert.Context());
    return CertContextPtr(CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted.get(),
                                                     nullptr)) != nullptr;
}

TEST(SystemStores, AreFoldersOfPemAndDerFiles)
{
    // The folder is declared before the environment override, so on leaving the test the override
    // is undone first and the folder goes last.
    TempDir dir;
    ScopedEnv env("BINDCHECK_CERT_DIR", dir.Path());
    Issued a = MakeCert({.CommonName = "a"});
    Issued b = MakeCert({.CommonName = "b"});
    Issued c = MakeCert({.CommonName = "c"});
    Issued elsewhere = MakeCert({.CommonName = "d"});
    Issued trailed = MakeCert({.CommonName = "e"});
    // Two certificates share one PEM file, so a reader that stops at the first block would lose b.
    WriteFile(dir.Path() + "/CA/two.pem", a.Pem() + b.Pem());
    WriteFile(dir.Path() + "/CA/one.cer", c.Der());
    std::vector<unsigned char> junk = trailed.Der();
    junk.push_back(0);
    WriteFile(dir.Path() + "/CA/trailing.cer", junk);
    // The block has no end line. The store must still open and give the certificates from the
    // other files.
    WriteFile(dir.Path() + "/CA/broken.pem", std::string("-----BEGIN CERTIFICATE-----\nAAAA\n"));
    WriteFile(dir.Path() + "/MY/d.pem", elsewhere.Pem());

    CertStorePtr ca(CertOpenSystemStoreA(nullptr, "CA"));
    ASSERT_NE(ca, nullptr);
    EXPECT_TRUE(StoreHolds(ca.get(), a));
    EXPECT_TRUE(StoreHolds(ca.get(), b));
    EXPECT_TRUE(StoreHolds(ca.get(), c));
    EXPECT_FALSE(StoreHolds(ca.get(), trailed)) << "a DER file with bytes after the certificate";
    EXPECT_FALSE(StoreHolds(ca.get(), elsewhere));
    // Reads the error left by the lookup of "elsewhere" just above. Keep that failing lookup last,
    // and note that releasing the search context afterwards must not change the error.
    EXPECT_EQ(kernel::GetLastError(), CRYPT_E_NOT_FOUND);
}

// Exactly one DER certificate makes a context: anything after it, or a cut, does not.
TEST(CertCreateCertificateContext, TakesOneWholeDerCertificateOnly)
{
    const std::vector<unsigned char> der = MakeCert({.CommonName = "whole"}).Der();
    const std::vector<unsigned char> other = MakeCert({.CommonName = "other"}).Der();
    // Works on a copy, so every case starts from the same untouched certificate.
    auto plus = [&](std::vector<unsigned char> tail) {
        std::vector<unsigned char> bytes = der;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"whole", der, true},
        {"one_zero_byte_after", plus({0}), false},
        {"text_after", plus({'j', 'u', 'n', 'k'}), false},
        {"second_certificate_after", plus(other), false},
        {"cut_short", std::vector<unsigned char>(der.begin(), der.end() - 1), false},
    };
    for (const Case& c : cases) {
        CertContextPtr context(
            CertCreateCertificateContext(X509_ASN_ENCODING, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
        EXPECT_EQ(context != nullptr, c.accepted) << c.name;
        // An accepted context must also give back exactly the bytes that went in.
        if (context) {
            EXPECT_EQ(Encoded(context.get()), der) << c.name;
        }
    }
}

TEST(SystemStores, MissingFolderOrUnknownNameDoesNotOpen)
{
    TempDir dir;
    ScopedEnv env("BINDCHECK_CERT_DIR", dir.Path());
    // Writing the file creates the CA folder without any certificate in it. MY and TRUST get no
    // folder, so opening depends on the folder being there and not on what it holds.
    WriteFile(dir.Path() + "/CA/readme", std::string("no certificates"));
    EXPECT_EQ(CertStorePtr(CertOpenSystemStoreA(nullptr, "MY")), nullptr);
    EXPECT_EQ(CertStorePtr(CertOpenSystemStoreA(nullptr, "TRUST")), nullptr);
    EXPECT_NE(CertStorePtr(CertOpenSystemStoreA(nullptr, "CA")), nullptr) << "an empty store still opens";
}

TEST(SystemStores, BaseFolderFollowsTheEnvironment)
{
    TempDir dir;
    WriteFile(dir.Path() + "/bindcheck/certs/MY/x.pem", MakeCert({.CommonName = "x"}).Pem());
    ScopedEnv noOverride("BINDCHECK_CERT_DIR", "");
    {
        // The inner scope ends this setting before the HOME half begins; the store is found under
        // bindcheck/certs/MY in the named folder.
        ScopedEnv config("XDG_CONFIG_HOME", dir.Path());
        EXPECT_NE(CertStorePtr(CertOpenSystemStoreA(nullptr, "MY")), nullptr);
    }
    ScopedEnv noConfig("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", dir.Path() + "/nowhere");
    EXPECT_EQ(CertStorePtr(CertOpenSystemStoreA(nullptr, "MY")), nullptr);
    // The same call that has just failed succeeds once the file exists, so an open has to look at
    // the disk again and not remember the earlier miss. Below HOME the path has .config in front
    // of bindcheck.
    WriteFile(dir.Path() + "/nowhere/.config/bindcheck/certs/MY/x.pem", MakeCert({.CommonName = "x"}).Pem());
    EXPECT_NE(CertStorePtr(CertOpenSystemStoreA(nullptr, "MY")), nullptr);
}

// Two issuers of the same name in two stores of a collection.
class IssuerLookup : public ::testing::Test {
protected:
    TempDir fDir;
    // Initialised from fDir, so it must stay declared after it.
    ScopedEnv fEnv{"BINDCHECK_CERT_DIR", fDir.Path()};

    // Takes in the stores whose folders exist at the time of the call and skips the others. Tests
    // therefore write their files first and build a new collection after adding a folder.
    CertStorePtr Collection()
    {
        CertStorePtr collection(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, nullptr, 0, nullptr));
        // The stores are added in the order MY, CA, ROOT but rank CA, ROOT, MY by priority, so a
        // search in plain insertion order would show up in the tests.
        for (auto [name, priority] : {std::pair{"MY", 0U}, {"CA", 2U}, {"ROOT", 1U}}) {
            CertStorePtr store(CertOpenSystemStoreA(nullptr, name));
            if (store) {
                // The local store handle is released at the end of each round, so the collection
                // has to keep the store alive by itself.
                EXPECT_TRUE(CertAddStoreToCollection(collection.get(), store.get(), 0, priority));
            }
        }
        return collection;
    }

    // Returns the flags as the call leaves them: on entry they name the checks wanted, on return
    // the ones that failed. The default 3 asks for signature (1) and time validity (2), so 0 means
    // an issuer was found and both checks passed. 0xFFFFFFFF means no issuer; then *issuer is
    // untouched and the reason is in the last error.
    static DWORD Lookup(HCERTSTORE collection, const Issued& subject, std::vector<unsigned char>* issuer, DWORD flags = 3)
    {
        CertContextPtr context(subject.Context());
        // The null previous issuer starts the search from the beginning, so this is the first
        // match in search order.
        CertContextPtr found(CertGetIssuerCertificateFromStore(collection, context.get(), nullptr, &flags));
        if (!found)
            return 0xFFFFFFFF;
        if (issuer != nullptr)
            *issuer = Encoded(found.get());
        return flags;
    }
};

TEST_F(IssuerLookup, HigherPriorityStoreIsSearchedFirst)
{
    Issued inMy = MakeCert({.CommonName = "same ca", .CA = true});
    Issued inRoot{inMy.Cert, inMy.Key};
    // The same name and key, another serial: both verify the subject.
    Issued inCa = MakeCert({.CommonName = "same ca", .CA = true});
    inCa.Key = inMy.Key;
    // The key has to be replaced before signing, because the signature covers it. Afterwards inCa
    // is a valid self-signed certificate over inMy's key.
    X509_set_pubkey(inCa.Cert.get(), inMy.Key.get());
    X509_sign(inCa.Cert.get(), inMy.Key.get(), EVP_sha256());
    // Without an authority key identifier only name and key tie the leaf to an issuer. Both
    // candidates fit, which leaves the search order to decide.
    Issued subject = MakeCert({.CommonName = "leaf", .Issuer = &inMy, .AuthorityKeyId = false});

    WriteFile(fDir.Path() + "/MY/a.pem", inMy.Pem());
    CertStorePtr collection = Collection();
    std::vector<unsigned char> issuer;
    EXPECT_EQ(Lookup(collection.get(), subject, &issuer), 0U);
    EXPECT_EQ(issuer, inMy.Der());

    WriteFile(fDir.Path() + "/CA/c.pem", inCa.Pem());
    // The first collection was built while CA had no folder and so lacks that store; it has to be
    // built again.
    collection = Collection();
    EXPECT_EQ(Lookup(collection.get(), subject, &issuer), 0U);
    EXPECT_EQ(issuer, inCa.Der()) << "\"CA\" (priority 2) comes before \"MY\" (priority 0)";
}

TEST_F(IssuerLookup, FlagsKeepTheFailedChecksOnly)
{
    Issued ca = MakeCert({.CommonName = "ca", .CA = true});
    WriteFile(fDir.Path() + "/CA/ca.pem", ca.Pem());
    CertStorePtr collection = Collection();
    Issued good = MakeCert({.CommonName = "good", .Issuer = &ca});
    Issued expired = MakeCert({.CommonName = "old", .Issuer = &ca, .NotBefore = -9 * kDay, .NotAfter = -kDay});
    // Names ca as its issuer but is signed with an unrelated key. The issuer is still found, and
    // the mismatch shows only as a flag.
    Issued forged = MakeCert({.CommonName = "forged", .Issuer = &ca, .SignWith = NewKey(), .AuthorityKeyId = false});

    EXPECT_EQ(Lookup(collection.get(), good, nullptr), 0U);
    EXPECT_EQ(Lookup(collection.get(), expired, nullptr), CERT_STORE_TIME_VALIDITY_FLAG);
    EXPECT_EQ(Lookup(collection.get(), forged, nullptr), CERT_STORE_SIGNATURE_FLAG);
    // The expired certificate again, now with only the signature check requested: 1 goes in and 0
    // comes out, where the default 3 gave 2.
    EXPECT_EQ(Lookup(collection.get(), expired, nullptr, CERT_STORE_SIGNATURE_FLAG), 0U)
        << "an unrequested check leaves no bit";
}

TEST_F(IssuerLookup, WrongKeyIdentifierOrNameFindsNothing)
{
    Issued ca = MakeCert({.CommonName = "ca", .CA = true});
    Issued renamedKeyHolder = MakeCert({.CommonName = "ca", .CA = true});  // same name, other key and identifier
    WriteFile(fDir.Path() + "/CA/other.pem", renamedKeyHolder.Pem());
    CertStorePtr collection = Collection();

    // The leaf carries the key identifier of ca, which is in no store. The namesake in CA has the
    // right name but another identifier, so it must not be offered even as an issuer with a failed
    // signature.
    Issued withKeyId = MakeCert({.CommonName = "leaf", .Issuer = &ca});
    EXPECT_EQ(Lookup(collection.get(), withKeyId, nullptr), 0xFFFFFFFF);
    EXPECT_EQ(kernel::GetLastError(), CRYPT_E_NOT_FOUND);

    // Made without an issuer, so it signs itself. The lookup fails here too, but with an error of
    // its own, which lets a caller tell the end of a chain from a missing issuer.
    Issued self = MakeCert({.CommonName = "self"});
    EXPECT_EQ(Lookup(collection.get(), self, nullptr), 0xFFFFFFFF);
    EXPECT_EQ(kernel::GetLastError(), CRYPT_E_SELF_SIGNED);
}

TEST_F(IssuerLookup, IssuerWhoseKeyVerifiesWinsOverAnEarlierNamesake)
{
    Issued renewed = MakeCert({.CommonName = "renewed ca", .CA = true});
    Issued old = MakeCert({.CommonName = "renewed ca", .CA = true});
    // The wrong namesake goes into the store with the higher priority, so it is met first. A
    // lookup that stopped there would return old with the signature flag set; it has to go on to
    // MY, where the key verifies.
    WriteFile(fDir.Path() + "/CA/old.pem", old.Pem());
    WriteFile(fDir.Path() + "/MY/renewed.pem", renewed.Pem());
    CertStorePtr collection = Collection();
    Issued subject = MakeCert({.CommonName = "leaf", .Issuer = &renewed, .AuthorityKeyId = false});
    std::vector<unsigned char> issuer;
    EXPECT_EQ(Lookup(collection.get(), subject, &issuer), 0U);
    EXPECT_EQ(issuer, renewed.Der());
}

TEST(LastError, IsKeptPerThread)
{
    kernel::SetLastError(CRYPT_E_NOT_FOUND);
    // Starts at 1, so the 0 expected below proves both that the thread ran and that a new thread
    // begins without an error.
    DWORD seen = 1;
    std::thread([&] {
        seen = kernel::GetLastError();
        kernel::SetLastError(E_INVALIDARG);
    }).join();
    EXPECT_EQ(seen, 0U);
    EXPECT_EQ(kernel::GetLastError(), CRYPT_E_NOT_FOUND);
}

// The system text ends in a period and a line break. SystemMessage keeps them and SysErrorMessage
// strips them; a code without a text gives an empty string instead of failing.
TEST(SysErrorMessage, DropsTrailingBlanksControlsAndPeriods)
{
    EXPECT_EQ(kernel::SystemMessage(CRYPT_E_NOT_FOUND), "The object or property could not be found.\r\n");
    EXPECT_EQ(vcl::SysErrorMessage(CRYPT_E_NOT_FOUND), "The object or property could not be found");
    EXPECT_EQ(vcl::SysErrorMessage(0xDEADBEEF), "");
}

// Finds the subject alternative name extension. The pointer leads into the context's own data, so
// the context must outlive it.
const CERT_EXTENSION* AltNames(PCCERT_CONTEXT context)
{
    return CertFindExtension("2.5.29.17", context->pCertInfo->cExtension, context->pCertInfo->rgExtension);
}

TEST(CryptDecodeObject, GivesAltNamesInOneBuffer)
{
    Issued cert = MakeCert({.CommonName = "x", .DnsNames = {"one.test", "Two.Test"}, .IpAddresses = {"10.1.2.3"}});
    CertContextPtr context(cert.Context());
    const CERT_EXTENSION* ext = AltNames(context.get());
    ASSERT_NE(ext, nullptr);

    // A null buffer only asks for the size. One byte less must then fail, and the call writes the
    // full size back into smallSize, so a caller can allocate and try again.
    DWORD size = 0;
    ASSERT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, "2.5.29.17", ext->Value.pbData, ext->Value.cbData, 0, nullptr,
                                  &size));
    std::vector<unsigned char> small(size - 1);
    DWORD smallSize = size - 1;
    EXPECT_FALSE(CryptDecodeObject(X509_ASN_ENCODING, "2.5.29.17", ext->Value.pbData, ext->Value.cbData, 0,
                                   small.data(), &smallSize));
    EXPECT_EQ(kernel::GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, size);

    // NOTE: a fresh heap block of the exact size, so the sanitizer sees any write past it.
    auto* buffer = static_cast<unsigned char*>(kernel::LocalAlloc(kernel::LMEM_FIXED, size));
    ASSERT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, "2.5.29.17", ext->Value.pbData, ext->Value.cbData, 0, buffer,
                                  &size));
    const auto* info = reinterpret_cast<const CERT_ALT_NAME_INFO*>(buffer);
    ASSERT_EQ(info->cAltEntry, 3U);
    EXPECT_EQ(info->rgAltEntry[0].dwAltNameChoice, CERT_ALT_NAME_DNS_NAME);
    EXPECT_EQ(std::u16string(info->rgAltEntry[0].pwszDNSName), u"one.test");
    EXPECT_EQ(std::u16string(info->rgAltEntry[1].pwszDNSName), u"Two.Test");
    EXPECT_EQ(info->rgAltEntry[2].dwAltNameChoice, CERT_ALT_NAME_IP_ADDRESS);
    ASSERT_EQ(info->rgAltEntry[2].IPAddress.cbData, 4U);
    EXPECT_EQ(std::vector<unsigned char>(info->rgAltEntry[2].IPAddress.pbData, info->rgAltEntry[2].IPAddress.pbData + 4),
              (std::vector<unsigned char>{10, 1, 2, 3}));
    // The structure, names and address bytes share one block, so a single LocalFree releases
    // everything. The inner pointers aim into that block; a bytewise copy of it would still point
    // at the original.
    for (const unsigned char* data : std::initializer_list<const unsigned char*>{reinterpret_cast<const unsigned char*>(info->rgAltEntry[0].pwszDNSName),
                                      reinterpret_cast<const unsigned char*>(info->rgAltEntry[1].pwszDNSName),
                                      info->rgAltEntry[2].IPAddress.pbData})
        EXPECT_TRUE(data >= buffer && data < buffer + size) << "an entry points outside the buffer";
    kernel::LocalFree(buffer);
}

TEST(CryptDecodeObject, RejectsWhatIsNotGeneralNames)
{
    const std::vector<std::vector<unsigned char>> bad = {
        {0x04, 0x01, 0x00},                          // an OCTET STRING
        {0x30, 0x05, 0x82, 0x03, 'a', 0x00, 'b'},    // a DNS name with a zero byte
        {0x30, 0x03, 0x82, 0x01, 'a', 0xFF},         // trailing garbage
        {0x30, 0x10, 0x82},                          // cut short
    };
    // Bad input must be refused at the size query already, before a caller allocates anything. The
    // embedded zero matters because the names are read as zero-terminated strings: "a", zero, "b"
    // would pass for "a".
    for (const auto& der : bad) {
        DWORD size = 0;
        EXPECT_FALSE(CryptDecodeObject(X509_ASN_ENCODING, "2.5.29.17", der.data(), static_cast<DWORD>(der.size()), 0,
                                       nullptr, &size));
    }
    const unsigned char basic[] = {0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x03};  // CA, path length 3
    // Starts zeroed, so the values checked below can only come from the decoder.
    CERT_BASIC_CONSTRAINTS2_INFO info{};
    DWORD size = sizeof info;
    ASSERT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, "2.5.29.19", basic, sizeof basic, 0, &info, &size));
    EXPECT_TRUE(info.fCA);
    EXPECT_TRUE(info.fPathLenConstraint);
    EXPECT_EQ(info.dwPathLenConstraint, 3U);
}

TEST(CertGetNameStringA, CountsTheZeroAndCutsToTheBuffer)
{
    CertContextPtr named(MakeCert({.CommonName = "server.test"}).Context());
    // "server.test" has 11 characters and the ending zero makes 12. With a null buffer the call
    // only counts.
    EXPECT_EQ(CertGetNameStringA(named.get(), CERT_NAME_ATTR_TYPE, 0, "2.5.4.3", nullptr, 0), 12U);
    char full[12];
    EXPECT_EQ(CertGetNameStringA(named.get(), CERT_NAME_ATTR_TYPE, 0, "2.5.4.3", full, sizeof full), 12U);
    EXPECT_STREQ(full, "server.test");
    // Seven bytes hold "server" and the zero. The result counts what was written, not the length
    // of the full name.
    char cut[7];
    EXPECT_EQ(CertGetNameStringA(named.get(), CERT_NAME_ATTR_TYPE, 0, "2.5.4.3", cut, sizeof cut), 7U);
    EXPECT_STREQ(cut, "server");
    char org[32];
    EXPECT_GT(CertGetNameStringA(named.get(), CERT_NAME_ATTR_TYPE, 0, "2.5.4.10", org, sizeof org), 0U);
    EXPECT_STREQ(org, "bindcheck tests");

    CertContextPtr unnamed(MakeCert({.CommonName = ""}).Context());
    // Filled beforehand, so the empty string below shows that the ending zero is written even when
    // the result is 0.
    char none[4] = "xyz";
    EXPECT_EQ(CertGetNameStringA(unnamed.get(), CERT_NAME_ATTR_TYPE, 0, "2.5.4.3", none, sizeof none), 0U);
    EXPECT_STREQ(none, "");
}

TEST(CertVerifyTimeValidity, PlacesATimeAgainstThePeriod)
{
    CertContextPtr context(MakeCert({.CommonName = "t", .NotBefore = -kDay, .NotAfter = kDay}).Context());
    const CERT_INFO* info = context->pCertInfo;
    // A null time stands for the present, which lies inside a period from one day ago to one day
    // ahead.
    EXPECT_EQ(CertVerifyTimeValidity(nullptr, info), 0);
    FILETIME before{info->NotBefore.seconds - 1};
    FILETIME after{info->NotAfter.seconds + 1};
    // The end of the period still counts as valid; one second later the result is 1, and one
    // second before the start it is -1.
    FILETIME last{info->NotAfter.seconds};
    EXPECT_EQ(CertVerifyTimeValidity(&before, info), -1);
    EXPECT_EQ(CertVerifyTimeValidity(&after, info), 1);
    EXPECT_EQ(CertVerifyTimeValidity(&last, info), 0);
}

}  // namespace
