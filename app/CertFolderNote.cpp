/*
 * Turns environment variables into the certificate folder's path, lists files misplaced in that
 * folder, and words the advice on trusting a server. Both message functions accept an empty
 * folder, which CertStoresFolder returns when no variable serves.
 */
#include "app/CertFolderNote.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text/VisibleText.h"
#include "platform/vcl/Format.h"

namespace fs = std::filesystem;

std::string CertStoresFolder(const TSettingsSources& sources)
{
    // Taken as it stands, relative or not; an empty value counts as unset, as it does below.
    if (const auto dir = sources.GetEnv("BINDCHECK_CERT_DIR"); dir && !dir->empty())
        return *dir;
    // A relative path is passed over, so XDG_CONFIG_HOME=conf falls through to HOME.
    if (const auto config = sources.GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/')
        return *config + "/bindcheck/certs";
    if (const auto home = sources.GetEnv("HOME"); home && !home->empty() && home->front() == '/')
        return *home + "/.config/bindcheck/certs";
    return {};
}

std::vector<std::string> StrayCertificateNotes(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    if (folder.empty())
        return {};
    // NOTE: a bounded look: the folder holds a few store folders, not thousands of files.
    std::size_t seen = 0;
    // A missing folder sets error at construction, so the body never runs. An error from
    // is_regular_file does not end the loop, since increment overwrites it before the next test.
    for (fs::directory_iterator it(folder, error), end; !error && it != end && seen < 1000; it.increment(error), ++seen)
        if (it->is_regular_file(error))
            files.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting makes the notes' order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> notes;
    const std::string shownFolder = kernel::VisibleAnsi(folder);
    for (const std::string& file : files)
        notes.push_back(vcl::Format("Note: %s lies directly in %s and is not read: a CA's certificate belongs in "
                                    "%s/ROOT/ (an intermediate CA's in %s/CA/)",
                                    kernel::VisibleAnsi(file), shownFolder, shownFolder, shownFolder));
    return notes;
}

std::string TrustNextTimeHint(const std::string& folder)
{
    const std::string where = folder.empty() ? std::string("the ROOT folder of the certificate stores")
                                             : kernel::VisibleAnsi(folder) + "/ROOT/";
    return "To trust this server next time, put the certificate of the CA that signed its certificate (PEM) in " +
           where + ", or choose that file as CA file in Settings";
}
