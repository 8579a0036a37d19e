#pragma once
// A certificate file put straight into the certificate folder, instead of one of
// its stores (ROOT/, CA/, MY/), is read by no one: say so, and where it belongs.
#include <string>
#include <vector>

#include "app/Settings.h"

// The folder of the stores: $BINDCHECK_CERT_DIR, else $XDG_CONFIG_HOME/bindcheck/certs, else
// ~/.config/bindcheck/certs; empty when none of them is set.
[[nodiscard]] std::string CertStoresFolder(const TSettingsSources& sources);

// One line for each file directly in the folder; none when there is no such file or folder.
[[nodiscard]] std::vector<std::string> StrayCertificateNotes(const std::string& folder);

// What to do after declining a server's certificate so that it is trusted next time.
[[nodiscard]] std::string TrustNextTimeHint(const std::string& folder);
