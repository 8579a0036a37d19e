/*
 * Opens, combines and searches certificate stores. A system store is filled from a folder of
 * certificate files, and "ROOT" also from the sources RootTrustSources lists; LoadFolder and
 * LoadFile check owner and permissions before reading. Parsed files go into a process-wide cache
 * shared by all stores and guarded by its mutex, with stores holding their own references to the
 * contexts. A collection holds references to other stores and asks them for their contexts at each
 * search. Stores are counted like contexts, and CertCloseStore gives up one reference.
 */
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptImpl.h"
#include "platform/crypt/TrustSources.h"
#include "platform/text/LastError.h"

namespace crypt32 {
namespace {

namespace fs = std::filesystem;

// The first usable setting wins: the program's own variable, then the XDG folder, then HOME. The
// last two count only as absolute paths, while the first is taken as given. An empty path means
// there is no folder.
fs::path StoresFolder()
{
    if (const char* dir = std::getenv("BINDCHECK_CERT_DIR"); dir != nullptr && *dir != '\0')
        return fs::path(dir);
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
        return fs::path(config) / "bindcheck" / "certs";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return fs::path(home) / ".config" / "bindcheck" / "certs";
    return {};
}

// More than any certificate file holds (the system bundle is a few hundred KiB), and more
// files than any certificate folder has.
constexpr std::size_t kCertificateFileBound = 16 * 1024 * 1024;
constexpr std::size_t kFolderFileBound = 10000;

// The certificates of a PEM text (several may follow each other), else of one DER certificate.
std::vector<ContextRef> ParseCertificates(const std::vector<BYTE>& bytes)
{
    std::vector<ContextRef> certs;
    if (bytes.empty())
        return certs;
    // The BIO reads straight from bytes without copying, so bytes must outlive it. The cast to int
    // holds because LoadFile passes at most kCertificateFileBound bytes.
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) {
        while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)})
            if (CertContextImpl* impl = CertContextImpl::Adopt(std::move(cert)))
                certs.emplace_back(impl->Context());
    }
    // NOTE: the PEM reader leaves "no start line" on the error queue at the end of every file.
    ERR_clear_error();
    // DER is tried only when PEM gave nothing, so a file is read as one format or the other and
    // never as a mixture.
    if (certs.empty()) {
        if (PCCERT_CONTEXT der = CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(),
                                                              static_cast<DWORD>(bytes.size())))
            certs.emplace_back(der);
        ERR_clear_error();
    }
    return certs;
}

// What identifies one version of a file: it is read again only when one of these changes.
struct FileState {
    // Device and inode catch a file replaced by another of the same size and time, as when a new
    // one is renamed over it.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const struct stat& st)
{
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005. Two writes within
    // the same second can thus still differ.
    return FileState{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Trust files are read once per process and kept while they stay the same.
struct TrustCache {
    // What one file held in the given state. A file without certificates is kept too, with an
    // empty list, so it is not parsed again.
    struct Entry {
        FileState state;
        std::vector<ContextRef> certs;
    };
    // Guards both files and warned. It is not recursive, so IsSafe, which locks it, must not be
    // called by code already holding it.
    std::mutex mutex;
    std::map<std::string, Entry> files;
    std::set<std::string> warned;  // "path state" already warned about
};

TrustCache& Cache()
{
    // Created on first use; the language makes that initialisation happen once even when several
    // threads arrive together.
    static TrustCache cache;
    return cache;
}

// NOTE: as OpenSSH does for its keys: a file or folder that someone else could change
// decides nothing about whom the program trusts.
bool IsSafe(const std::string& path, const struct stat& st)
{
    const char* problem = nullptr;
    // The owner must be the effective user or root, and neither group nor others may write: mode
    // 0644 passes and 0664 does not.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        problem = "it is owned by another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = "it is writable by group or others";
    if (problem == nullptr)
        return true;
    TrustCache& cache = Cache();
    // Owner and mode are part of the key, so the warning appears once per path and state, and
    // again if the file changes to a different refused state.
    const std::string key = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " + path;
    std::lock_guard lock(cache.mutex);
    if (cache.warned.insert(key).second)
        std::fprintf(stderr, "bindcheck: warning: trusted certificates in %s are not used: %s\n", path.c_str(), problem);
    return false;
}

// Reads until end of file, and gives nothing on a read error or once more than bound bytes have
// arrived. A file of exactly bound bytes passes: the loop runs once more and read reports the end.
std::optional<std::vector<BYTE>> ReadOpenFile(int fd, std::size_t bound)
{
    std::vector<BYTE> bytes;
    constexpr std::size_t kStep = 64 * 1024;
    while (bytes.size() <= bound) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kStep);
        const ssize_t n = ::read(fd, bytes.data() + used, kStep);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal interrupted the read before any data came. The step just added is
                // dropped again, or its zeros would count as file content.
                bytes.resize(used);
                continue;
            }
            return std::nullopt;
        }
        bytes.resize(used + static_cast<std::size_t>(n));
        if (n == 0)
            return bytes;
    }
    return std::nullopt;
}

// Closes the descriptor on every way out of LoadFile; a negative value from a failed open is left
// alone.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Every certificate of one file, from the cache while the file is unchanged.
void LoadFile(const fs::path& path, std::vector<ContextRef>& into)
{
    // NOTE: checked on the opened file, so what is checked is what is read.
    const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat st {};
    // The order matters: fstat needs a valid descriptor, and the other two tests need its result.
    // O_NONBLOCK at the open keeps a pipe without a writer from stalling before it is rejected
    // here.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !IsSafe(path.string(), st))
        return;
    const FileState state = StateOf(st);
    TrustCache& cache = Cache();
    {
        // The lock covers only the lookup and not the reading and parsing below. Two threads may
        // therefore both read a new file; each gets its certificates, and the later entry replaces
        // the earlier.
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.files.find(path.string()); found != cache.files.end() && found->second.state == state) {
            // The store receives references of its own, so it keeps its certificates even after
            // the cache entry is replaced.
            for (const ContextRef& cert : found->second.certs)
                into.emplace_back(CertDuplicateCertificateContext(cert.get()));
            return;
        }
    }
    std::optional<std::vector<BYTE>> bytes = ReadOpenFile(file.fd, kCertificateFileBound);
    if (!bytes)
        return;
    std::vector<ContextRef> certs = ParseCertificates(*bytes);
    for (const ContextRef& cert : certs)
        into.emplace_back(CertDuplicateCertificateContext(cert.get()));
    std::lock_guard lock(cache.mutex);
    // The state was taken before the read. If the file is modified meanwhile and its size or time
    // changes, the next call sees a different state and reads it again.
    cache.files[path.string()] = TrustCache::Entry{state, std::move(certs)};
}

// Loads the regular files directly in the folder and does not enter subfolders. A folder that is
// missing or fails IsSafe adds nothing, and LoadFile still checks each file by itself.
void LoadFolder(const fs::path& folder, std::vector<ContextRef>& into)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !IsSafe(folder.string(), st))
        return;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (files.size() >= kFolderFileBound)
            break;
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
    }
    // Directory order is arbitrary. Sorting gives the store a repeatable order, which matters
    // because searches return the first match.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        LoadFile(file, into);
}

// The "ROOT" store's other sources; true when one of them exists.
bool LoadTrustSources(std::vector<ContextRef>& into)
{
    bool found = false;
    for (const TrustSource& source : RootTrustSources(SystemTrustEnvironment())) {
        std::error_code ec;
        if (source.Folder ? !fs::is_directory(source.Path, ec) : !fs::is_regular_file(source.Path, ec))
            continue;
        // Set because the source exists, even if no certificate can be loaded from it.
        found = true;
        if (source.Folder)
            LoadFolder(source.Path, into);
        else
            LoadFile(source.Path, into);
    }
    return found;
}

}  // namespace

// Unlike ReadOpenFile this works from a path and checks neither owner nor permissions. An empty
// file gives an empty vector, not nullopt.
std::optional<std::vector<BYTE>> ReadBoundedFile(const std::string& path, std::size_t bound)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in steps: a size asked beforehand may be wrong (files under /proc say 0).
    std::vector<BYTE> bytes;
    constexpr std::size_t kStep = 64 * 1024;
    while (in && bytes.size() <= bound) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kStep);
        in.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(kStep));
        // Cuts the step down to what arrived. A 70000-byte file gives 65536 and then 4464; that
        // short read also puts the stream into a failed state, which ends the loop.
        bytes.resize(used + static_cast<std::size_t>(in.gcount()));
    }
    // Reading goes in whole steps and can overshoot the bound, so the size is tested once more
    // here. Reaching the end of the file does not set bad.
    if (bytes.size() > bound || in.bad())
        return std::nullopt;
    return bytes;
}

// Returns the references CertAddStoreToCollection took; a memory store has no members.
CertStoreImpl::~CertStoreImpl()
{
    for (const Member& member : members)
        member.store->Release();
}

void CertStoreImpl::Release()
{
    // The store deletes itself with the last reference, so it must have been created with new and
    // must not be touched after Release.
    if (refs.fetch_sub(1) == 1)
        delete this;
}

// The pointers are borrowed without added references and stay valid only while the stores hold the
// contexts. Nested collections are resolved by recursion, and a certificate present in two stores
// appears twice.
std::vector<PCCERT_CONTEXT> CertStoreImpl::Contexts() const
{
    std::vector<PCCERT_CONTEXT> all;
    if (!collection) {
        for (const ContextRef& cert : certificates)
            all.push_back(cert.get());
        return all;
    }
    for (const Member& member : members) {
        std::vector<PCCERT_CONTEXT> part = member.store->Contexts();
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

HCERTSTORE CertOpenStore(DWORD lpszStoreProvider, DWORD /*dwEncodingType*/, void* /*hCryptProv*/, DWORD /*dwFlags*/,
                         const void* /*pvPara*/)
{
    // Only an empty collection can be opened this way; memory stores come from
    // CertOpenSystemStoreA.
    if (lpszStoreProvider != CERT_STORE_PROV_COLLECTION) {
        kernel::SetLastError(E_INVALIDARG);
        return nullptr;
    }
    auto* store = new (std::nothrow) CertStoreImpl;
    if (store == nullptr) {
        kernel::SetLastError(E_OUTOFMEMORY);
        return nullptr;
    }
    store->collection = true;
    return store;
}

// Names are matched exactly, including case. The store is a snapshot: files added later show up
// only in a store opened afterwards. If an allocation fails midway, the unique_ptr frees the
// partly filled store before the error is set.
HCERTSTORE CertOpenSystemStoreA(void* /*hProv*/, const char* szSubsystemProtocol)
{
    const std::string name = szSubsystemProtocol != nullptr ? szSubsystemProtocol : "";
    if (name != "MY" && name != "CA" && name != "ROOT") {
        kernel::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    try {
        const fs::path base = StoresFolder();
        const fs::path folder = base.empty() ? fs::path() : base / name;
        std::error_code ec;
        const bool folderExists = !folder.empty() && fs::is_directory(folder, ec);
        auto store = std::make_unique<CertStoreImpl>();
        if (folderExists)
            LoadFolder(folder, store->certificates);
        // Only "ROOT" gets the further sources, and their certificates follow those of the folder,
        // so the user's own folder is searched first.
        const bool otherSources = name == "ROOT" && LoadTrustSources(store->certificates);
        // Fails only when no source exists. A folder that exists but yields nothing gives an empty
        // store.
        if (!folderExists && !otherSources) {
            kernel::SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return store.release();
    } catch (const std::bad_alloc&) {
        kernel::SetLastError(E_OUTOFMEMORY);
        return nullptr;
    }
}

BOOL CertAddStoreToCollection(HCERTSTORE hCollectionStore, HCERTSTORE hSiblingStore, DWORD /*dwUpdateFlags*/,
                              DWORD dwPriority)
{
    // NOTE: a collection inside itself would make every search endless.
    if (hCollectionStore == nullptr || !hCollectionStore->collection || hSiblingStore == nullptr ||
        hSiblingStore == hCollectionStore) {
        kernel::SetLastError(E_INVALIDARG);
        return 0;
    }
    auto& members = hCollectionStore->members;
    // NOTE: among equal priorities the store added first is searched first.
    auto at = std::find_if(members.begin(), members.end(),
                           [&](const CertStoreImpl::Member& m) { return m.priority < dwPriority; });
    // Keeps members sorted by falling priority. With priorities 5 and 3 present, another 5 goes
    // between them, and a 1 goes to the end because find_if returns end().
    members.insert(at, CertStoreImpl::Member{hSiblingStore, dwPriority});
    // The collection's own reference lets the caller close the sibling at once without taking it
    // out of the collection.
    hSiblingStore->AddRef();
    return 1;
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD /*dwFlags*/)
{
    // Gives up the caller's reference. A store that still belongs to a collection lives on until
    // the collection is destroyed.
    if (hCertStore != nullptr)
        hCertStore->Release();
    return 1;
}

// Looks for the same certificate by its encoded bytes, so a context created separately from equal
// data matches. The caller must free the returned reference.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD /*dwCertEncodingType*/, DWORD /*dwFindFlags*/,
                                          DWORD dwFindType, const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext)
{
    if (hCertStore == nullptr || dwFindType != CERT_FIND_EXISTING || pvFindPara == nullptr ||
        pPrevCertContext != nullptr) {
        kernel::SetLastError(E_INVALIDARG);
        return nullptr;
    }
    auto wanted = static_cast<PCCERT_CONTEXT>(pvFindPara);
    for (PCCERT_CONTEXT cert : hCertStore->Contexts()) {
        // The lengths must be compared first: std::equal takes no end for the second range and
        // would read past a shorter one.
        if (cert->cbCertEncoded == wanted->cbCertEncoded &&
            std::equal(cert->pbCertEncoded, cert->pbCertEncoded + cert->cbCertEncoded, wanted->pbCertEncoded))
            return CertDuplicateCertificateContext(cert);
    }
    kernel::SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
}

}  // namespace crypt32
